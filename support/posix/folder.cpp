// Open folders: each opened relative to the one above it without following a
// link and checked to be the folder that was listed, so a tree that changes
// under the walk can never lead it out of the start folder.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "support/dir_listing.h"
#include "support/platform.h"
#include "support/posix/host.h"

namespace dv {

class Folder {
 public:
  Folder() = default;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder() { GiveUp(); }
  void GiveUp() {
    if (Fd >= 0) ::close(Fd);
    Fd = -1;
  }

  int Fd = -1;  // -1 while a trail has given the descriptor up
  FileId Id;
  FolderRef Parent;      // empty for a folder opened by path
  std::string HostName;  // in Parent
  std::string HostPath;
  std::string RealPath;  // of a folder opened by path: absolute, no link in it
};

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// Levels of a trail that keep their descriptor besides the start. Below
// this depth going back up costs nothing; deeper, one open of ".." a level.
constexpr size_t kHeldLevels = 16;

// What the host resolved the folder opened as `hostDir` to, where it says:
// absolute and without a link, so that a file below can be found again
// later without following any. Otherwise the path made absolute.
std::string RealPathOf(int fd, const std::string& hostDir) {
  char target[4096];
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(self.c_str(), target, sizeof target);
  if (n > 0 && static_cast<size_t>(n) < sizeof target && target[0] == '/') return std::string(target, static_cast<size_t>(n));
  return AbsoluteHostPath(hostDir);
}

// A folder name below dirFd that must be the folder `id` (when known).
int OpenCheckedFolder(int dirFd, const char* name, const FileId& id, int& error) {
  const int fd = ::openat(dirFd, name, kFolderFlags);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    error = errno;
  } else if (!S_ISDIR(st.st_mode)) {
    error = ENOTDIR;
  } else if (id.Known() && host::IdOf(st) != id) {
    error = ESTALE;  // something else stands where the listed folder stood
  } else {
    return fd;
  }
  ::close(fd);
  return -1;
}

}  // namespace

int host::OpenPathAnchor(bool root, int& error) {
  const int fd = ::open(root ? "/" : ".", kFolderFlags);
  if (fd < 0) error = errno;
  return fd;
}

int host::OpenFolderAt(int dirFd, const char* name, bool noFollow, int& error) {
  const int fd = ::openat(dirFd, name, noFollow ? kFolderFlags : kFolderFlags & ~O_NOFOLLOW);
  if (fd < 0) {
    error = errno;
    // O_NOFOLLOW on a link gives ELOOP, O_DIRECTORY on one ENOTDIR: look.
    struct stat st {};
    if (noFollow && fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) error = ELOOP;
    return -1;
  }
  return fd;
}

bool IsMissing(int error) { return error == ENOENT || error == ENOTDIR; }

FileId host::IdOf(const struct stat& st) {
  FileId id;
  id.Device = static_cast<uint64_t>(st.st_dev);
  id.Inode = static_cast<uint64_t>(st.st_ino);
  return id;
}

int host::FolderDescriptor(Folder& folder, int& error) {
  if (folder.Fd >= 0) return folder.Fd;
  if (!folder.Parent) {
    error = EBADF;
    return -1;
  }
  const int parentFd = FolderDescriptor(*folder.Parent, error);
  if (parentFd < 0) return -1;
  folder.Fd = OpenCheckedFolder(parentFd, folder.HostName.c_str(), folder.Id, error);
  return folder.Fd;
}

int host::HeldDescriptor(const Folder& folder) { return folder.Fd; }

int host::OpenFolderByPath(const std::string& hostDir, FolderRef& folder) {
  folder.reset();
  const int fd = ::open(hostDir.empty() ? "." : hostDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    return error;
  }
  folder = std::make_shared<Folder>();
  folder->Fd = fd;
  folder->Id = IdOf(st);
  folder->HostPath = hostDir;
  folder->RealPath = RealPathOf(fd, hostDir);
  return 0;
}

const std::string& host::FolderHostPath(const Folder& folder) { return folder.HostPath; }

namespace {

// Up the chain of parents to the folder the walk opened by its path; the
// host names of the folders on the way down from it into `below`.
const Folder& StartOf(const Folder& in, std::string& below) {
  below.clear();
  const Folder* folder = &in;
  for (; folder->Parent; folder = folder->Parent.get())
    below = below.empty() ? folder->HostName : folder->HostName + "/" + below;
  return *folder;
}

}  // namespace

bool ExactPlaceOf(const DirEntry& entry, std::string& start, std::string& below, std::string& name) {
  start.clear();
  below.clear();
  if (!entry.In) {
    const size_t cut = entry.HostPath.find_last_of('/');
    if (entry.HostPath.empty()) return false;
    start = cut == std::string::npos ? "" : entry.HostPath.substr(0, cut + 1);
    name = entry.HostPath.substr(cut == std::string::npos ? 0 : cut + 1);
    return !name.empty();
  }
  start = StartOf(*entry.In, below).HostPath;
  name = entry.HostName;
  return true;
}

std::string ResolvedHostPath(const DirEntry& entry) {
  if (!entry.In) return AbsoluteHostPath(entry.HostPath);
  std::string below;
  const Folder& start = StartOf(*entry.In, below);
  std::string path = start.RealPath.empty() ? AbsoluteHostPath(start.HostPath) : start.RealPath;
  if (!below.empty()) path = host::JoinHostPath(path, below);
  return host::JoinHostPath(path, entry.HostName);
}

FolderRef HoldFolder(const FolderRef& folder, int& error) {
  if (!folder) {
    error = EBADF;
    return nullptr;
  }
  const int fd = host::FolderDescriptor(*folder, error);
  if (fd < 0) return nullptr;
  auto held = std::make_shared<Folder>();
  held->Fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (held->Fd < 0) {
    error = errno;
    return nullptr;
  }
  held->Id = folder->Id;
  held->HostPath = folder->HostPath;
  held->RealPath = folder->RealPath;
  return held;
}

FolderRef OpenHeldSubfolder(const FolderRef& held, const DirEntry& subfolder, int& error) {
  if (!held || held->Fd < 0) {
    error = EBADF;
    return nullptr;
  }
  const int fd = OpenCheckedFolder(held->Fd, subfolder.HostName.c_str(), subfolder.Id, error);
  if (fd < 0) return nullptr;
  auto sub = std::make_shared<Folder>();
  sub->Fd = fd;
  sub->Id = subfolder.Id;
  sub->Parent = held;
  sub->HostName = subfolder.HostName;
  sub->HostPath = subfolder.HostPath;
  return sub;
}

size_t FilesAheadAllowed() {
  // What the walk holds itself (its trail, the companion files, the
  // standard descriptors) stays well inside the first 32; each file ahead
  // may come with its folder's descriptor.
  constexpr rlim_t kWalkOwn = 32, kMostAhead = 64;
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur == RLIM_INFINITY) return kMostAhead;
  if (limit.rlim_cur <= kWalkOwn) return 0;
  return static_cast<size_t>(std::min(kMostAhead, (limit.rlim_cur - kWalkOwn) / 2));
}

size_t FoldersAheadAllowed(size_t filesAhead) {
  constexpr rlim_t kWalkOwn = 32, kMostAhead = 16;
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur == RLIM_INFINITY) return kMostAhead;
  const rlim_t taken = kWalkOwn + 2 * static_cast<rlim_t>(filesAhead);
  if (limit.rlim_cur <= taken) return 0;
  return static_cast<size_t>(std::min(kMostAhead, (limit.rlim_cur - taken) / 2));
}

// --- the trail -------------------------------------------------------------

struct FolderTrail::Levels {
  // Chain[0] is the start and always open; of the others only the innermost
  // kHeldLevels hold a descriptor.
  std::vector<FolderRef> Chain;

  void Trim() {
    size_t held = 0;
    for (size_t i = Chain.size(); i-- > 1;) {
      if (Chain[i]->Fd < 0) continue;
      if (++held > kHeldLevels) Chain[i]->GiveUp();
    }
  }
};

FolderTrail::FolderTrail() : levels_(new Levels) {}
FolderTrail::~FolderTrail() = default;

void FolderTrail::Start(const FolderRef& start) {
  levels_->Chain.clear();
  levels_->Chain.push_back(start);
}

int FolderTrail::Enter(const DirEntry& subfolder) {
  std::vector<FolderRef>& chain = levels_->Chain;
  if (chain.empty()) return EBADF;
  host::CallFileStepHook(FileStep::OpenFolder, subfolder.HostPath);
  int error = 0;
  const int parentFd = host::FolderDescriptor(*chain.back(), error);
  if (parentFd < 0) return error;
  const int fd = OpenCheckedFolder(parentFd, subfolder.HostName.c_str(), subfolder.Id, error);
  if (fd < 0) return error;
  auto sub = std::make_shared<Folder>();
  sub->Fd = fd;
  sub->Id = subfolder.Id;
  sub->Parent = chain.back();
  sub->HostName = subfolder.HostName;
  sub->HostPath = subfolder.HostPath;
  chain.push_back(std::move(sub));
  // Levels are entered one below the other, so only the one that just fell
  // out of the held stretch can need closing.
  if (chain.size() > kHeldLevels + 1) chain[chain.size() - kHeldLevels - 1]->GiveUp();
  return 0;
}

int FolderTrail::Leave() {
  std::vector<FolderRef>& chain = levels_->Chain;
  if (chain.empty()) return 0;
  const FolderRef gone = chain.back();
  chain.pop_back();
  if (chain.empty() || chain.back()->Fd >= 0) return 0;
  Folder& up = *chain.back();
  int error = 0;
  // The way back is ".." of the folder just left, as long as that still is
  // the folder above; otherwise down again by the names from an open one.
  if (gone->Fd >= 0) {
    up.Fd = OpenCheckedFolder(gone->Fd, "..", up.Id, error);
    if (up.Fd >= 0) return 0;
  }
  error = 0;
  if (host::FolderDescriptor(up, error) < 0) return error;
  levels_->Trim();
  return 0;
}

const FolderRef& FolderTrail::Current() const {
  static const FolderRef none;
  return levels_->Chain.empty() ? none : levels_->Chain.back();
}

}  // namespace dv
