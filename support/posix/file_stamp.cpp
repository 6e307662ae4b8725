// A file's identity and last write to the nanosecond, and setting that time
// back through a descriptor checked to be the file a journal recorded.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "support/platform.h"
#include "support/posix/host.h"

namespace dv {

namespace {

constexpr int64_t kNsPerSecond = 1000000000;

}  // namespace

FileStamp host::StampOf(const struct stat& st) {
  FileStamp stamp;
  stamp.Id = host::IdOf(st);
  stamp.WriteNs = static_cast<int64_t>(st.st_mtim.tv_sec) * kNsPerSecond + st.st_mtim.tv_nsec;
  stamp.Regular = S_ISREG(st.st_mode);
  return stamp;
}

int StampOfListed(const DirEntry& entry, FileStamp& stamp) {
  if (ActiveFileStore() != nullptr) return ENOTSUP;  // a stand-in has no host file
  int dirFd = AT_FDCWD;
  const char* name = entry.HostPath.c_str();
  int error = 0;
  if (entry.In) {
    dirFd = host::FolderDescriptor(*entry.In, error);
    if (dirFd < 0) return error;
    name = entry.HostName.c_str();
  }
  struct stat st {};
  if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  stamp = host::StampOf(st);
  return 0;
}

bool IsLinkRefusal(int error) { return error == ELOOP; }

int SetLastWriteIf(const std::string& hostPath, int64_t toNs,
                   const std::function<bool(const FileStamp& found)>& approve, bool& set) {
  set = false;
  // A journal names its files with no link in the path (the start as the
  // host resolved it): every folder is opened from the root, relative to
  // the one above, without following a link, and a link in its place is
  // refused. The file itself is looked at in its folder without following
  // a link before anything opens it (a FIFO or a device is never opened),
  // and `approve` sees the very file the descriptor then holds.
  int error = 0;
  const size_t cut = hostPath.find_last_of('/');
  const std::string name = cut == std::string::npos ? hostPath : hostPath.substr(cut + 1);
  int dirFd = host::OpenPathAnchor(!hostPath.empty() && hostPath[0] == '/', error);
  for (size_t pos = 0; dirFd >= 0 && cut != std::string::npos && pos < cut;) {
    size_t end = hostPath.find('/', pos);
    if (end == std::string::npos || end > cut) end = cut;
    const std::string part = hostPath.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty()) continue;
    int sub = -1;
    if (part == "." || part == "..")
      error = ENOENT;  // a journal's path never climbs
    else
      sub = host::OpenFolderAt(dirFd, part.c_str(), true, error);
    ::close(dirFd);
    dirFd = sub;
  }
  if (dirFd < 0) return error;
  struct stat st {};
  int fd = -1;
  if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    error = errno;
  else if (S_ISLNK(st.st_mode))
    error = ELOOP;
  else if (!S_ISREG(st.st_mode))
    approve(host::StampOf(st));  // judged as it stands, never opened
  else if ((fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)) < 0)
    error = errno;
  ::close(dirFd);
  if (fd < 0) return error;
  // Whatever stands there now: `approve` judges what the descriptor holds.
  error = fstat(fd, &st) == 0 ? 0 : errno;
  if (error == 0 && approve(host::StampOf(st))) {
    host::CallFileStepHook(FileStep::SetDate, hostPath);
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;  // the access time stays
    // Floor division: a time before 1970 keeps its nanoseconds positive.
    int64_t seconds = toNs / kNsPerSecond, ns = toNs % kNsPerSecond;
    if (ns < 0) {
      ns += kNsPerSecond;
      --seconds;
    }
    times[1].tv_sec = static_cast<time_t>(seconds);
    times[1].tv_nsec = static_cast<long>(ns);
    if (futimens(fd, times) == 0)
      set = true;
    else
      error = errno;
  }
  ::close(fd);
  return error;
}

}  // namespace dv
