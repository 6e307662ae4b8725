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
  // From the top down, so that each folder made is made private at once.
  for (size_t end = hostDir.find('/', 1);; end = hostDir.find('/', end + 1)) {
    const std::string part = hostDir.substr(0, end);
    if (!part.empty() && mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    if (end == std::string::npos || end + 1 >= hostDir.size()) break;
  }
  struct stat st {};
  if (stat(hostDir.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

}  // namespace dv
