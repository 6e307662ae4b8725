// The byte file on a host handle, read through the shared window with
// positioned ReadFile calls; the files a search listed, opened by handle.
#include <winternl.h>

#include <algorithm>
#include <memory>

#include "support/platform.h"
#include "support/win/host.h"
#include "support/windowed_byte_file.h"

namespace dv {

namespace {

constexpr DWORD kMostPerCall = 1u << 30;

OVERLAPPED At(int64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset));
  at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
  return at;
}

class WinByteFile final : public WindowedByteFile {
 public:
  WinByteFile(HANDLE h, int64_t size) : WindowedByteFile(size, ERROR_INVALID_HANDLE), h_(h) {}
  // The path the test hook is told of before the date is set.
  std::string HookPath;
  ~WinByteFile() override {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }

  int SetLastWrite(PackedDateTime when) override {
    if (h_ == INVALID_HANDLE_VALUE) return ERROR_INVALID_HANDLE;
    if (!IsCalendarMoment(when)) return kErrNotCalendar;
    host::CallFileStepHook(FileStep::SetDate, HookPath);
    const FILETIME time = host::FileTimeFromPacked(when);
    // Creation and access time passed as null: both stay as they are. A
    // handle with the right to write attributes may set the times of a
    // read-only file as well.
    if (SetFileTime(h_, nullptr, nullptr, &time)) return 0;
    const int error = static_cast<int>(GetLastError());
    return error == ERROR_ACCESS_DENIED ? SetOnReadOnly(time, error) : error;
  }

  void Close() override {
    if (h_ == INVALID_HANDLE_VALUE) return Fail(ERROR_INVALID_HANDLE);
    const HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    MarkClosed();
    if (!CloseHandle(h)) Fail(static_cast<int>(GetLastError()));
  }

 protected:
  int64_t ReadAt(uint8_t* into, size_t count, int64_t at) override {
    size_t done = 0;
    while (done < count) {
      OVERLAPPED where = At(at + static_cast<int64_t>(done));
      DWORD got = 0;
      const DWORD want = static_cast<DWORD>(std::min<size_t>(count - done, kMostPerCall));
      if (!ReadFile(h_, into + done, want, &got, &where)) {
        const DWORD error = GetLastError();
        if (error == ERROR_HANDLE_EOF) break;
        Fail(static_cast<int>(error));
        return done > 0 ? static_cast<int64_t>(done) : -1;
      }
      if (got == 0) break;
      done += got;
    }
    return static_cast<int64_t>(done);
  }

  int TruncateTo(int64_t size) override {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = size;
    return SetFileInformationByHandle(h_, FileEndOfFileInfo, &end, sizeof end) ? 0
                                                                                : static_cast<int>(GetLastError());
  }

  size_t WriteAt(const uint8_t* from, size_t count, int64_t at) override {
    size_t done = 0;
    while (done < count) {
      OVERLAPPED where = At(at + static_cast<int64_t>(done));
      DWORD put = 0;
      const DWORD want = static_cast<DWORD>(std::min<size_t>(count - done, kMostPerCall));
      if (!WriteFile(h_, from + done, want, &put, &where)) {
        Fail(static_cast<int>(GetLastError()));
        break;
      }
      if (put == 0) {
        Fail(ERROR_DISK_FULL);
        break;
      }
      done += put;
    }
    return done;
  }

 private:
  // Where a file system refuses the times of a read-only file even so, the
  // attribute is cleared for the moment, through the same handle, and put
  // back at once.
  int SetOnReadOnly(const FILETIME& time, int refused) {
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(h_, FileBasicInfo, &basic, sizeof basic) ||
        (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) == 0)
      return refused;
    FILE_BASIC_INFO writable = basic;
    writable.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    if (writable.FileAttributes == 0) writable.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    writable.CreationTime.QuadPart = writable.LastAccessTime.QuadPart = 0;  // 0: left as they are
    writable.LastWriteTime.QuadPart = writable.ChangeTime.QuadPart = 0;
    if (!SetFileInformationByHandle(h_, FileBasicInfo, &writable, sizeof writable)) return refused;
    const int error = SetFileTime(h_, nullptr, nullptr, &time) ? 0 : static_cast<int>(GetLastError());
    FILE_BASIC_INFO back{};
    back.FileAttributes = basic.FileAttributes;
    SetFileInformationByHandle(h_, FileBasicInfo, &back, sizeof back);
    return error;
  }

  HANDLE h_;
};

HANDLE Open(const std::wstring& path, DWORD access, DWORD disposition, DWORD flags,
            DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE) {
  return CreateFileW(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL | flags, nullptr);
}

// Why an open with the right to write attributes may fail where reading
// alone would not: no access, or a medium that takes no writes at all
// (write-protected, a CD); the file is then opened for reading, and its
// re-date reports the refusal.
bool RefusesWriting(int error) { return error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT; }

// Not in every SDK's headers.
constexpr DWORD kRecallOnOpen = 0x00040000;
constexpr DWORD kRecallOnDataAccess = 0x00400000;

// What an opened handle must be to be used as a file: a file on a disk, no
// folder, no link or junction itself. 0 when it is; its size goes to `size`.
// Only a path can name a device or a pipe; a name opened inside a folder
// cannot (and asking would cost the file its access time under wine).
int RefusalOf(HANDLE h, bool byPath, int64_t& size) {
  BY_HANDLE_FILE_INFORMATION info{};
  LARGE_INTEGER bytes{};
  if (byPath && GetFileType(h) != FILE_TYPE_DISK) return ERROR_ACCESS_DENIED;
  if (!GetFileInformationByHandle(h, &info) || !GetFileSizeEx(h, &bytes)) return static_cast<int>(GetLastError());
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return ERROR_ACCESS_DENIED;
  // A placeholder whose data lies elsewhere (a cloud file, a file moved to
  // tape): reading it would fetch it, and its stub is no archive.
  constexpr DWORD kNotHere = FILE_ATTRIBUTE_OFFLINE | kRecallOnOpen | kRecallOnDataAccess;
  if (info.dwFileAttributes & kNotHere) return kErrNotHere;
  if (host::IsLinkHandle(h)) return host::kErrStoppedOnLink;
  size = bytes.QuadPart;
  return 0;
}

}  // namespace

std::unique_ptr<ByteFile> OpenByteFile(const std::string& hostPath, OpenMode mode, int& error) {
  if (FileStore* store = ActiveFileStore()) return store->Open(hostPath, mode, error);
  const std::wstring path = host::ApiPath(hostPath);
  HANDLE h = INVALID_HANDLE_VALUE;
  if (mode == OpenMode::Read) {
    // With the right to set its times where the host grants it, so that a
    // re-date needs no second open; otherwise for reading alone.
    h = Open(path, GENERIC_READ | FILE_WRITE_ATTRIBUTES, OPEN_EXISTING, 0);
    if (h == INVALID_HANDLE_VALUE && RefusesWriting(static_cast<int>(GetLastError())))
      h = Open(path, GENERIC_READ, OPEN_EXISTING, 0);
  } else {
    // Written files are never reached through a link: what the link names
    // could lie anywhere.
    h = Open(path, GENERIC_READ | GENERIC_WRITE, mode == OpenMode::Create ? OPEN_ALWAYS : OPEN_EXISTING,
             FILE_FLAG_OPEN_REPARSE_POINT);
  }
  if (h == INVALID_HANDLE_VALUE) {
    error = static_cast<int>(GetLastError());
    return nullptr;
  }
  LARGE_INTEGER size{};
  error = RefusalOf(h, true, size.QuadPart);
  if (error != 0) {
    CloseHandle(h);
    return nullptr;
  }
  // Emptied only now that it is known to be a plain file.
  if (mode == OpenMode::Create && size.QuadPart > 0) {
    FILE_END_OF_FILE_INFO end{};
    if (!SetFileInformationByHandle(h, FileEndOfFileInfo, &end, sizeof end)) {
      error = static_cast<int>(GetLastError());
      CloseHandle(h);
      return nullptr;
    }
    size.QuadPart = 0;
  }
  error = 0;
  return std::unique_ptr<ByteFile>(new WinByteFile(h, size.QuadPart));
}

std::unique_ptr<ByteFile> host::ByteFileOn(HANDLE h, int64_t size) {
  return std::unique_ptr<ByteFile>(new WinByteFile(h, size));
}

std::unique_ptr<ByteFile> OpenListedFile(const DirEntry& entry, int& error, FileStamp* stamp) {
  if (FileStore* store = ActiveFileStore()) return store->Open(entry.HostPath, OpenMode::Read, error);
  host::CallFileStepHook(FileStep::OpenFile, entry.HostPath);
  HANDLE h = INVALID_HANDLE_VALUE;
  // Reading, and writing the attributes: the date is set through this
  // handle. Where the second right is not granted, reading alone, and the
  // re-date reports the refusal.
  constexpr ACCESS_MASK kRead = GENERIC_READ | SYNCHRONIZE;
  if (entry.In) {
    const HANDLE folder = host::FolderHandle(*entry.In);
    const std::wstring name = host::WideFromWtf8(entry.HostName);
    error = host::OpenInFolder(folder, name, kRead | FILE_WRITE_ATTRIBUTES, FILE_NON_DIRECTORY_FILE, h);
    if (RefusesWriting(error)) error = host::OpenInFolder(folder, name, kRead, FILE_NON_DIRECTORY_FILE, h);
    if (error != 0) return nullptr;
  } else {
    const std::wstring path = host::ApiPath(entry.HostPath);
    h = Open(path, GENERIC_READ | FILE_WRITE_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    if (h == INVALID_HANDLE_VALUE && RefusesWriting(static_cast<int>(GetLastError())))
      h = Open(path, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    if (h == INVALID_HANDLE_VALUE) {
      error = static_cast<int>(GetLastError());
      return nullptr;
    }
  }
  int64_t size = 0;
  error = RefusalOf(h, !entry.In, size);
  // Another file standing under the listed name is not the one listed.
  if (error == 0 && entry.Id.Known() && host::IdOf(h) != entry.Id) error = ERROR_FILE_INVALID;
  if (error != 0) {
    CloseHandle(h);
    return nullptr;
  }
  if (stamp) host::StampOfHandle(h, *stamp);
  // The size is the opened file's own, whatever the listing saw.
  auto file = std::make_unique<WinByteFile>(h, size);
  if (host::FileStepHookSet()) file->HookPath = entry.HostPath;
  return file;
}

// The clean-up command file is locked by its sharing mode: while a run
// writes it, others may read it (cmd.exe runs it so), but no one else may
// open it for writing, and no one waits for that.
std::unique_ptr<ByteFile> OpenCommandFile(const std::string& hostPath, CommandFileOpen how, int& error) {
  const std::wstring path = host::ApiPath(hostPath);
  HANDLE h = INVALID_HANDLE_VALUE;
  switch (how) {
    case CommandFileOpen::Read:
      h = Open(path, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
      break;
    case CommandFileOpen::Append:
      h = Open(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, FILE_SHARE_READ);
      break;
    case CommandFileOpen::Overwrite:
      h = Open(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, FILE_FLAG_OPEN_REPARSE_POINT, FILE_SHARE_READ);
      break;
  }
  if (h == INVALID_HANDLE_VALUE) {
    error = static_cast<int>(GetLastError());
    return nullptr;
  }
  int64_t size = 0;
  error = RefusalOf(h, true, size);
  // A second hard link is refused as a link is: its other name may be anyone's.
  BY_HANDLE_FILE_INFORMATION info{};
  if (error == 0 && GetFileInformationByHandle(h, &info) && info.nNumberOfLinks > 1)
    error = ERROR_TOO_MANY_LINKS;
  if (error == 0 && how == CommandFileOpen::Overwrite && size > 0) {
    FILE_END_OF_FILE_INFO end{};
    if (SetFileInformationByHandle(h, FileEndOfFileInfo, &end, sizeof end))
      size = 0;
    else
      error = static_cast<int>(GetLastError());
  }
  if (error != 0) {
    CloseHandle(h);
    return nullptr;
  }
  return host::ByteFileOn(h, size);
}

}  // namespace dv
