// A file's identity and last write (to the 100 ns Windows keeps), and
// setting that time back through a handle checked to be the file a journal
// recorded.
#include <string>

#include "support/platform.h"
#include "support/win/host.h"

namespace dv {

namespace {

constexpr int64_t kUnixEpochIn100ns = 116444736000000000LL;  // 1601 to 1970
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Ticks are 100 ns steps since 1601. Taking off the ticks up to 1970 and multiplying by 100 gives
// Unix time in nanoseconds, the unit of FileStamp::WriteNs.
int64_t NsOf(const FILETIME& t) {
  const int64_t ticks = static_cast<int64_t>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
  return (ticks - kUnixEpochIn100ns) * 100;
}

FILETIME FileTimeOfNs(int64_t ns) {
  int64_t ticks = ns / 100;
  // Integer division cuts toward zero, so a moment before 1970 would round up to a later tick. For
  // -150 ns the quotient is -1, and this step makes it -2, the tick at or before the moment.
  if (ns % 100 < 0) --ticks;
  const uint64_t value = static_cast<uint64_t>(ticks + kUnixEpochIn100ns);
  FILETIME t;
  t.dwLowDateTime = static_cast<DWORD>(value);
  t.dwHighDateTime = static_cast<DWORD>(value >> 32);
  return t;
}

}  // namespace

// Fills the stamp only once the handle has answered; on an error the caller's stamp is left as it
// was.
int host::StampOfHandle(HANDLE h, FileStamp& stamp) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) return static_cast<int>(GetLastError());
  stamp.Id = host::IdOf(h);
  stamp.WriteNs = NsOf(info.ftLastWriteTime);
  // Only symbolic links and junctions are ruled out here. A file with another kind of reparse
  // point still counts as regular.
  stamp.Regular = (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0 &&
                  !host::IsLinkHandle(h);
  return 0;
}

int StampOfListed(const DirEntry& entry, FileStamp& stamp) {
  if (ActiveFileStore() != nullptr) return ERROR_NOT_SUPPORTED;  // a stand-in has no host file
  HANDLE h = INVALID_HANDLE_VALUE;
  if (entry.In) {
    // SYNCHRONIZE has to be asked for by name, since OpenInFolder opens for synchronous use and
    // NtCreateFile demands that right for it. CreateFileW below adds it by itself.
    const int error = host::OpenInFolder(host::FolderHandle(*entry.In), host::WideFromWtf8(entry.HostName),
                                         FILE_READ_ATTRIBUTES | SYNCHRONIZE, 0, h);
    if (error != 0) return error;
  } else {
    h = CreateFileW(host::ApiPath(entry.HostPath).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
  }
  const int error = host::StampOfHandle(h, stamp);
  CloseHandle(h);
  return error;
}

bool IsLinkRefusal(int error) { return error == host::kErrStoppedOnLink; }

// Check and change go through one handle, so a file swapped in under the same path after approval
// is not touched. When approve declines, the result is 0 with set still false, so callers must
// look at both.
int SetLastWriteIf(const std::string& hostPath, int64_t toNs,
                   const std::function<bool(const FileStamp& found)>& approve, bool& set) {
  set = false;
  // The link itself is opened, never what it leads to, and refused.
  const HANDLE h = CreateFileW(host::ApiPath(hostPath).c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                               kShareAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
  int error = host::IsLinkHandle(h) ? host::kErrStoppedOnLink : 0;
  FileStamp found;
  if (error == 0) error = host::StampOfHandle(h, found);
  if (error == 0 && approve(found)) {
    host::CallFileStepHook(FileStep::SetDate, hostPath);
    const FILETIME time = FileTimeOfNs(toNs);
    // The null arguments leave the creation and access times alone. The error is fetched before
    // CloseHandle can overwrite it.
    if (SetFileTime(h, nullptr, nullptr, &time))
      set = true;
    else
      error = static_cast<int>(GetLastError());
  }
  CloseHandle(h);
  return error;
}

}  // namespace dv
