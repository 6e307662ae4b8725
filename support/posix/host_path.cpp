// Program-form paths (drive, '\' or '/') onto host paths, every existing
// component found as the original case-insensitive file system would.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "support/dir_listing.h"
#include "support/platform.h"
#include "support/posix/host.h"
#include "support/text.h"

namespace dv {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Both names must be in 850, where a character is one byte, so different lengths rule out a match
// before any byte is folded.
bool SameUpper(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperUmlautByte(static_cast<uint8_t>(a[i])) != UpperUmlautByte(static_cast<uint8_t>(b[i])))
      return false;
  }
  return true;
}

}  // namespace

// An empty `dir` adds no slash, since "" + "/" + "a" would turn a relative name into one below the
// root; "/" and "usr" give "/usr", not "//usr".
std::string host::JoinHostPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

std::string AbsoluteHostPath(const std::string& hostPath) {
  if (!hostPath.empty() && hostPath.front() == '/') return hostPath;
  // Asked once: the run never changes its current folder.
  static const std::string current = [] {
    // ERANGE means the buffer was too small, so it doubles until the path fits. Any other failure
    // yields "", which is kept for the run and leaves relative paths relative.
    std::string buffer(4096, '\0');
    while (getcwd(&buffer[0], buffer.size()) == nullptr) {
      if (errno != ERANGE) return std::string();
      buffer.resize(buffer.size() * 2);
    }
    // Going through c_str() cuts the string at getcwd's terminator; otherwise the zero padding
    // would stay in every joined path.
    return std::string(buffer.c_str());
  }();
  return host::JoinHostPath(current, hostPath);
}

DIR* host::ListingOf(int dirFd) {
  // The duplicate is what fdopendir takes over and closedir later closes, so the caller keeps
  // `dirFd`.
  const int listFd = fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
  DIR* dir = listFd < 0 ? nullptr : fdopendir(listFd);
  if (dir == nullptr) {
    // close may overwrite errno, and the caller needs the reason of the first failure.
    const int e = errno;
    if (listFd >= 0) close(listFd);
    errno = e;
    return nullptr;
  }
  rewinddir(dir);  // the position is shared with dirFd
  return dir;
}

bool host::FindComponentAt(int dirFd, const std::string& name, std::string& hostName) {
  const std::string exact = ToHostText(name);
  struct stat st {};
  // The link itself is looked at, so one whose target is gone still counts as an existing entry.
  if (fstatat(dirFd, exact.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    hostName = exact;
    return true;
  }
  DIR* dir = host::ListingOf(dirFd);
  if (dir == nullptr) return false;
  bool found = false;
  std::string bestName, candidate;
  while (const dirent* d = readdir(dir)) {
    if (std::strchr(d->d_name, '\\') != nullptr) continue;  // cannot be named
    ProgramTextInto(d->d_name, candidate);
    if (!SameUpper(candidate, name)) continue;
    // readdir has no fixed order, so every match is compared with the best so far. `hostName`
    // holds the host form of that best and stays untouched when nothing matches.
    if (!found || ListsBefore({candidate.data(), candidate.size(), d->d_name},
                              {bestName.data(), bestName.size(), hostName.c_str()})) {
      bestName = candidate;
      hostName = d->d_name;
      found = true;
    }
  }
  closedir(dir);
  return found;
}

bool host::FindComponent(const std::string& hostDir, const std::string& name, std::string& hostName) {
  // The exact name needs no listing, so a folder that may be passed but not
  // read still leads on.
  const std::string exact = ToHostText(name);
  struct stat st {};
  if (lstat(JoinHostPath(hostDir, exact).c_str(), &st) == 0) {
    hostName = exact;
    return true;
  }
  const int dirFd = open(hostDir.empty() ? "." : hostDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return false;
  const bool found = FindComponentAt(dirFd, name, hostName);
  close(dirFd);
  return found;
}

// With only /docs on the host, "C:\Docs\New\a.txt" starts at "/", finds "docs" for "Docs", misses
// "New" and from then on converts names without looking, giving "/docs/New/a.txt".
std::string HostPathOf(const std::string& programPath) {
  size_t pos = 0;
  bool fromRoot = false;
  if (programPath.size() >= 2 && programPath[1] == ':' &&
      std::isalpha(static_cast<unsigned char>(programPath[0]))) {
    pos = 2;  // X:\... is the host root, X:rest the current directory
  }
  if (pos < programPath.size() && IsSeparator(programPath[pos])) fromRoot = true;

  std::string hostPath = fromRoot ? "/" : "";
  bool looking = true;  // once a component is missing, those below it are too
  while (pos < programPath.size()) {
    while (pos < programPath.size() && IsSeparator(programPath[pos])) ++pos;
    size_t end = pos;
    while (end < programPath.size() && !IsSeparator(programPath[end])) ++end;
    if (end == pos) break;
    const std::string component = programPath.substr(pos, end - pos);
    std::string hostName;
    // These go into the path unresolved, for the host to interpret.
    if (component == "." || component == "..") {
      hostName = component;
    } else if (!(looking && host::FindComponent(hostPath, component, hostName))) {
      hostName = host::ToHostText(component);
      looking = false;
    }
    hostPath = host::JoinHostPath(hostPath, hostName);
    pos = end;
  }
  // A closing separator survives as one '/'; "C:\" is already "/" and gets no second one.
  if (!programPath.empty() && IsSeparator(programPath.back()) && !hostPath.empty() &&
      hostPath.back() != '/')
    hostPath += '/';
  return hostPath;
}

}  // namespace dv
