// The byte file on a host handle, read through the shared window with
// positioned ReadFile calls.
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

class WinByteFile : public WindowedByteFile {
 public:
  WinByteFile(HANDLE h, int64_t size) : WindowedByteFile(size), h_(h) {}
  ~WinByteFile() override {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }

  int SetLastWrite(PackedDateTime when) override {
    if (h_ == INVALID_HANDLE_VALUE) return ERROR_INVALID_HANDLE;
    if (!IsCalendarMoment(when)) return kErrNotCalendar;
    const FILETIME time = host::FileTimeFromPacked(when);
    // Creation and access time passed as null: both stay as they are.
    return SetFileTime(h_, nullptr, nullptr, &time) ? 0 : static_cast<int>(GetLastError());
  }

  void Close() override {
    if (h_ == INVALID_HANDLE_VALUE) return Fail(ERROR_INVALID_HANDLE);
    const HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    if (!CloseHandle(h)) Fail(static_cast<int>(GetLastError()));
  }

 protected:
  bool IsOpen() const override { return h_ != INVALID_HANDLE_VALUE; }
  int ClosedError() const override { return ERROR_INVALID_HANDLE; }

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
  HANDLE h_;
};

HANDLE Open(const std::wstring& path, DWORD access, DWORD disposition, DWORD flags) {
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                     FILE_ATTRIBUTE_NORMAL | flags, nullptr);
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
    if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED)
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
  BY_HANDLE_FILE_INFORMATION info{};
  LARGE_INTEGER size{};
  FILE_ATTRIBUTE_TAG_INFO tag{};
  const bool plain = GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
                     (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && GetFileSizeEx(h, &size) &&
                     GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) &&
                     !host::IsLinkTag(tag.FileAttributes, tag.ReparseTag);
  if (!plain) {
    error = ERROR_ACCESS_DENIED;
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

}  // namespace dv
