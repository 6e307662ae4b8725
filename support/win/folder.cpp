// Open folders: each opened relative to the handle of the one above it,
// never through a symbolic link or junction, and checked to be the folder
// that was listed, so a tree that changes under the walk can never lead it
// out of the start folder.
#include <winternl.h>

#include <vector>

#include "support/dir_listing.h"
#include "support/platform.h"
#include "support/win/host.h"

namespace dv {

class Folder {
 public:
  Folder() = default;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder() {
    if (Handle != INVALID_HANDLE_VALUE) CloseHandle(Handle);
  }

  HANDLE Handle = INVALID_HANDLE_VALUE;
  FileId Id;
  FolderRef Parent;      // empty for a folder opened by path
  std::string HostName;  // in Parent
  std::string HostPath;
};

namespace {

constexpr ACCESS_MASK kFolderAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The folder a listed entry names below `parent`, which must be the folder
// `id` (when known).
int OpenCheckedFolder(HANDLE parent, const std::string& hostName, const FileId& id, HANDLE& opened) {
  HANDLE h = INVALID_HANDLE_VALUE;
  const int error = host::OpenInFolder(parent, host::WideFromWtf8(hostName), kFolderAccess,
                                       FILE_DIRECTORY_FILE | FILE_OPEN_FOR_BACKUP_INTENT, h);
  if (error != 0) return error;
  int refusal = 0;
  if (host::IsLinkHandle(h)) {
    refusal = host::kErrStoppedOnLink;  // a link or junction is never entered
  } else if (id.Known() && host::IdOf(h) != id) {
    refusal = ERROR_FILE_INVALID;  // something else stands where the listed folder stood
  }
  if (refusal != 0) {
    CloseHandle(h);
    return refusal;
  }
  opened = h;
  return 0;
}

}  // namespace

bool IsMissing(int error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_DIRECTORY:  // a part of the path is a file
      return true;
    default:
      return false;
  }
}

int host::OpenInFolder(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG options,
                       HANDLE& opened) {
  opened = INVALID_HANDLE_VALUE;
  if (name.empty() || name.size() > 32767) return ERROR_INVALID_NAME;
  UNICODE_STRING text;
  text.Buffer = const_cast<wchar_t*>(name.c_str());
  text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  text.MaximumLength = text.Length;
  OBJECT_ATTRIBUTES where;
  InitializeObjectAttributes(&where, &text, OBJ_CASE_INSENSITIVE, folder, nullptr);
  IO_STATUS_BLOCK io{};
  HANDLE h = nullptr;
  const NTSTATUS status =
      NtCreateFile(&h, access, &where, &io, nullptr, 0, kShareAll, FILE_OPEN,
                   options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  if (status < 0) return static_cast<int>(RtlNtStatusToDosError(status));
  opened = h;
  return 0;
}

FileId host::IdOf(DWORD volumeSerial, const LARGE_INTEGER& fileIndex) {
  FileId id;
  id.Device = volumeSerial;
  id.Inode = static_cast<uint64_t>(fileIndex.QuadPart);
  return id;
}

FileId host::IdOf(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) return FileId();
  LARGE_INTEGER index;
  index.HighPart = static_cast<LONG>(info.nFileIndexHigh);
  index.LowPart = info.nFileIndexLow;
  return IdOf(info.dwVolumeSerialNumber, index);
}

bool host::IsLinkHandle(HANDLE h) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag)) return false;
  return IsLinkTag(tag.FileAttributes, tag.ReparseTag);
}

HANDLE host::FolderHandle(const Folder& folder) { return folder.Handle; }

int host::OpenFolderByPath(const std::string& hostDir, FolderRef& folder) {
  folder.reset();
  // Followed where it is a link: the user named this folder.
  const HANDLE h = CreateFileW(ApiPath(hostDir).c_str(), kFolderAccess, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    CloseHandle(h);
    return ERROR_DIRECTORY;
  }
  folder = std::make_shared<Folder>();
  folder->Handle = h;
  folder->Id = IdOf(h);
  folder->HostPath = hostDir;
  return 0;
}

const std::string& host::FolderHostPath(const Folder& folder) { return folder.HostPath; }

bool ExactPlaceOf(const DirEntry& entry, std::string& start, std::string& below, std::string& name) {
  start.clear();
  below.clear();
  if (!entry.In) {
    const size_t cut = entry.HostPath.find_last_of("\\/:");
    if (entry.HostPath.empty()) return false;
    start = cut == std::string::npos ? "" : entry.HostPath.substr(0, cut + 1);
    name = entry.HostPath.substr(cut == std::string::npos ? 0 : cut + 1);
    return !name.empty();
  }
  const Folder* folder = entry.In.get();
  for (; folder->Parent; folder = folder->Parent.get())
    below = below.empty() ? folder->HostName : folder->HostName + "\\" + below;
  start = folder->HostPath;
  name = entry.HostName;
  return true;
}

// --- the trail -------------------------------------------------------------

// Every level keeps its handle: handles are no scarce resource here, and a
// folder held open cannot be renamed or removed under the walk.
struct FolderTrail::Levels {
  std::vector<FolderRef> Chain;
};

FolderTrail::FolderTrail() : levels_(new Levels) {}
FolderTrail::~FolderTrail() = default;

void FolderTrail::Start(const FolderRef& start) {
  levels_->Chain.clear();
  levels_->Chain.push_back(start);
}

int FolderTrail::Enter(const DirEntry& subfolder) {
  std::vector<FolderRef>& chain = levels_->Chain;
  if (chain.empty() || !chain.back()) return ERROR_INVALID_HANDLE;
  host::CallFileStepHook(FileStep::OpenFolder, subfolder.HostPath);
  HANDLE h = INVALID_HANDLE_VALUE;
  if (const int error = OpenCheckedFolder(chain.back()->Handle, subfolder.HostName, subfolder.Id, h))
    return error;
  auto sub = std::make_shared<Folder>();
  sub->Handle = h;
  sub->Id = subfolder.Id.Known() ? subfolder.Id : host::IdOf(h);
  sub->HostPath = subfolder.HostPath;
  sub->Parent = chain.back();
  sub->HostName = subfolder.HostName;
  chain.push_back(std::move(sub));
  return 0;
}

int FolderTrail::Leave() {
  if (!levels_->Chain.empty()) levels_->Chain.pop_back();
  return 0;
}

const FolderRef& FolderTrail::Current() const {
  static const FolderRef none;
  return levels_->Chain.empty() ? none : levels_->Chain.back();
}

}  // namespace dv
