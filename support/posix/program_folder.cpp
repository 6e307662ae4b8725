// The program's own folder and other host paths kept in host terms.
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "support/platform.h"
#include "support/posix/host.h"

namespace dv {

namespace {

std::string WithSlash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

std::string CurrentFolder() {
  std::vector<char> buffer(4096);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return std::string();
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

}  // namespace

std::string ProgramFolder() {
  char* real = realpath("/proc/self/exe", nullptr);
  if (real == nullptr) return "./";
  std::string path = real;
  std::free(real);
  return path.substr(0, path.find_last_of('/') + 1);
}

std::string RealFolder(const std::string& hostPath) {
  if (hostPath.empty()) return "./";
  if (char* real = realpath(hostPath.c_str(), nullptr)) {
    const std::string path = real;
    std::free(real);
    return WithSlash(path);
  }
  if (hostPath.front() == '/') return WithSlash(hostPath);
  return WithSlash(host::JoinHostPath(CurrentFolder(), hostPath));
}

std::string ProgramFormOf(const std::string& hostPath) {
  std::string text = host::ToProgramText(hostPath);
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  return text;
}

std::string GetHostEnv(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value == nullptr ? std::string() : std::string(value);
}

std::string HostPathIn(const std::string& hostDir, const std::string& name) {
  std::string hostName;
  if (!host::FindComponent(hostDir, name, hostName)) hostName = host::ToHostText(name);
  return host::JoinHostPath(hostDir, hostName);
}

std::string UserConfigFolder(const std::string& name) {
  // A relative XDG_CONFIG_HOME is to be ignored, as the base directory
  // rules say: it would move with the current folder.
  std::string base = GetHostEnv("XDG_CONFIG_HOME");
  if (base.empty() || base.front() != '/') {
    std::string home = GetHostEnv("HOME");
    if (home.empty()) {
      // Without HOME (a daemon, env -i) the password database's home.
      std::vector<char> buffer(16384);
      passwd entry {};
      passwd* found = nullptr;
      if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
          found->pw_dir != nullptr)
        home = found->pw_dir;
    }
    if (home.empty()) return std::string();
    base = host::JoinHostPath(home, ".config");
  }
  return WithSlash(host::JoinHostPath(base, name));
}

bool MayCreateFilesIn(const std::string& hostDir) {
  return faccessat(AT_FDCWD, hostDir.empty() ? "." : hostDir.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

int MakeOwnFolder(const std::string& hostDir) {
  // From the top down, each folder made relative to the one above, so that
  // each is made private at once; a folder this call makes is opened
  // without following a link, and the last one is checked through its
  // descriptor. Folders that were there are the user's path.
  int error = 0;
  int dir = host::OpenPathAnchor(!hostDir.empty() && hostDir[0] == '/', error);
  if (dir < 0) return error;
  for (size_t pos = 0; pos < hostDir.size() && error == 0;) {
    size_t end = hostDir.find('/', pos);
    if (end == std::string::npos) end = hostDir.size();
    const std::string part = hostDir.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    const bool made = mkdirat(dir, part.c_str(), 0700) == 0;
    if (!made && errno != EEXIST) {
      error = errno;
      break;
    }
    const int sub = host::OpenFolderAt(dir, part.c_str(), made, error);
    ::close(dir);
    dir = sub;
  }
  struct stat st {};
  if (error == 0 && fstat(dir, &st) != 0) error = errno;
  if (error == 0 && !S_ISDIR(st.st_mode)) error = ENOTDIR;
  if (dir >= 0) ::close(dir);
  return error;
}

}  // namespace dv
