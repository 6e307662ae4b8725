// Names from a clean-up file back onto the host. A line with its comment
// names the exact place, reached as the walk reached it: from the start
// folder down by descriptors, never through a link. A line without one holds
// only 850 text, so it must be read as the walk compared: where two entries
// fit, the file cannot say which one was meant, and acting on either could
// hit the wrong file.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "support/platform.h"
#include "support/wildcard.h"
#include "support/posix/host.h"
#include "support/text.h"

namespace dv {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// A descriptor that closes itself.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Reset(-1); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  void Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int Get() const { return fd_; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// The one entry of the folder that the 850 text `name` can be. Every entry
// that fits counts, whatever it is: the exact text wins over no other.
int FindOneAt(int dirFd, const std::string& name, std::string& hostName) {
  if (name == "." || name == "..") {
    hostName = name;
    return 0;
  }
  DIR* dir = host::ListingOf(dirFd);
  if (dir == nullptr) return errno;
  int fitting = 0;
  std::string shown;
  while (const dirent* d = readdir(dir)) {
    if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
    if (std::strchr(d->d_name, '\\') != nullptr) continue;  // cannot be named in program form
    host::ProgramTextInto(d->d_name, shown);
    if (!FitsWithPlaceholders(name, shown)) continue;
    ++fitting;
    hostName = d->d_name;
  }
  closedir(dir);
  return fitting == 0 ? ENOENT : fitting == 1 ? 0 : kErrNotUnique;
}

// Opens a folder below dirFd into `into`; without following a link when
// `noFollow`.
int OpenFolderAt(int dirFd, const std::string& name, bool noFollow, Fd& into) {
  int error = 0;
  const int fd = host::OpenFolderAt(dirFd, name.c_str(), noFollow, error);
  if (fd < 0) return error;
  into.Reset(fd);
  return 0;
}

// The root or the current folder, where a path given as text starts.
int OpenAnchor(bool root, Fd& into) {
  int error = 0;
  const int fd = host::OpenPathAnchor(root, error);
  if (fd < 0) return error;
  into.Reset(fd);
  return 0;
}

// What `name` in the folder is, the entry itself not followed.
int LookAt(int dirFd, const std::string& name, FoundFile& found) {
  struct stat st {};
  if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  found.HostName = name;
  found.Link = S_ISLNK(st.st_mode);
  if (found.Link && fstatat(dirFd, name.c_str(), &st, 0) != 0) {
    found.Regular = false;
    return 0;
  }
  found.Regular = S_ISREG(st.st_mode);
  found.Size = static_cast<int64_t>(st.st_size);
  found.Executable = found.Regular && faccessat(dirFd, name.c_str(), X_OK, 0) == 0;
  return 0;
}

std::string WithSlash(const std::string& path) {
  if (path.empty()) return "./";
  return path.back() == '/' ? path : path + "/";
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

int FindExactPlace(const std::string& start, const std::string& below, const std::string& name,
                   FoundFile& found) {
  found = FoundFile();
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return ENOENT;
  // The start as the run opened it, by the user's own path (a start that is
  // a link is followed, as the walk follows it); below it nothing is.
  Fd dir(::open(start.empty() ? "." : start.c_str(), kFolderFlags));
  if (dir.Get() < 0) return errno;
  std::string folder = WithSlash(start);
  size_t pos = 0;
  while (pos < below.size()) {
    size_t end = below.find('/', pos);
    if (end == std::string::npos) end = below.size();
    const std::string component = below.substr(pos, end - pos);
    // Only names a walk delivers: no way up or around.
    if (component.empty() || component == "." || component == "..") return ENOENT;
    Fd sub;
    if (const int error = OpenFolderAt(dir.Get(), component, true, sub)) return error;
    dir.Reset(sub.Release());
    folder += component + "/";
    pos = end + 1;
  }
  found.HostFolder = folder;
  return LookAt(dir.Get(), name, found);
}

int FindFittingFile(const std::string& programDir, const std::string& name, FoundFile& found) {
  found = FoundFile();
  if (name.empty()) return ENOENT;
  size_t pos = 0;
  if (programDir.size() >= 2 && programDir[1] == ':' &&
      std::isalpha(static_cast<unsigned char>(programDir[0])))
    pos = 2;
  const bool fromRoot = pos < programDir.size() && IsSeparator(programDir[pos]);
  // The root or the current folder, which no one can swap under the run;
  // every component below is looked up and opened relative to its folder.
  Fd dir;
  if (const int error = OpenAnchor(fromRoot, dir)) return error;
  std::string path = fromRoot ? "/" : "";
  while (pos < programDir.size()) {
    while (pos < programDir.size() && IsSeparator(programDir[pos])) ++pos;
    size_t end = pos;
    while (end < programDir.size() && !IsSeparator(programDir[end])) ++end;
    if (end == pos) break;
    std::string hostName;
    if (const int error = FindOneAt(dir.Get(), programDir.substr(pos, end - pos), hostName)) return error;
    Fd sub;
    if (const int error = OpenFolderAt(dir.Get(), hostName, false, sub)) return error;
    dir.Reset(sub.Release());
    path = host::JoinHostPath(path, hostName);
    pos = end;
  }
  found.HostFolder = WithSlash(path);
  std::string hostName;
  if (const int error = FindOneAt(dir.Get(), name, hostName)) return error;
  if (hostName == "." || hostName == "..") return ENOENT;
  return LookAt(dir.Get(), hostName, found);
}

bool CallLineNamesExactly(const std::string& hostFolder) {
  if (hostFolder.empty() || hostFolder[0] != '/') return false;
  Fd dir;
  OpenAnchor(true, dir);  // a root not to be opened leaves only the names to judge
  size_t pos = 1;
  while (pos < hostFolder.size()) {
    size_t end = hostFolder.find('/', pos);
    if (end == std::string::npos) end = hostFolder.size();
    const std::string component = hostFolder.substr(pos, end - pos);
    pos = end + 1;
    if (component.empty()) continue;
    for (const char c : component) {
      if (c == '\\' || c == '"' || static_cast<uint8_t>(c) < 0x20 || c == 0x7F) return false;
    }
    if (dir.Get() < 0) continue;  // below a folder still to be made nothing else can fit
    // Read back as a line without comment reads it, it must be this one;
    // a folder still to be made must be the only one that will fit.
    std::string shown, fitting;
    host::ProgramTextInto(component.c_str(), shown);
    const int error = FindOneAt(dir.Get(), shown, fitting);
    if (error == ENOENT) {
      dir.Reset(-1);
      continue;
    }
    if (error != 0 || fitting != component) return false;
    Fd sub;
    if (OpenFolderAt(dir.Get(), component, false, sub) != 0) return false;
    dir.Reset(sub.Release());
  }
  return true;
}

bool CleanupRunByCmd() { return false; }

bool ShortPlaceOf(const DirEntry&, std::string&, std::string&) { return false; }

bool ShortFolderOf(const std::string&, std::string&) { return false; }

}  // namespace dv
