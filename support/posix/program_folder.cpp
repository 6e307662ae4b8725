// The program's own folder and other host paths kept in host terms.
#include <limits.h>
#include <stdlib.h>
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

}  // namespace dv
