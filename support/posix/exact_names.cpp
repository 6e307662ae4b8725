// Names from a clean-up file back onto the host. The file holds 850 text, in
// which every character 850 lacks became '?' and whose start folder was
// upper-cased, so the way back must compare as the walk compared; but where
// two entries fit, the file cannot say which one was meant, and acting on
// either could hit the wrong file.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "support/platform.h"
#include "support/posix/host.h"
#include "support/text.h"

namespace dv {

namespace {

enum class Kind { Folder, File };

bool Fits(const std::string& want, const std::string& have) {
  if (want.size() != have.size()) return false;
  for (size_t i = 0; i < want.size(); ++i) {
    if (want[i] == '?') continue;
    if (UpperUmlautByte(static_cast<uint8_t>(want[i])) != UpperUmlautByte(static_cast<uint8_t>(have[i])))
      return false;
  }
  return true;
}

bool IsKind(const std::string& hostPath, Kind kind) {
  struct stat st {};
  if (stat(hostPath.c_str(), &st) != 0) return false;
  return kind == Kind::Folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
}

// The one entry of `hostDir` ("" = current) that `name` names.
int FindOne(const std::string& hostDir, const std::string& name, Kind kind, std::string& hostName) {
  if (name == "." || name == "..") {
    hostName = name;
    return IsKind(host::JoinHostPath(hostDir, name), Kind::Folder) && kind == Kind::Folder ? 0 : ENOENT;
  }
  DIR* dir = opendir(hostDir.empty() ? "." : hostDir.c_str());
  if (dir == nullptr) return errno;
  int exact = 0, fitting = 0;
  std::string exactName, fittingName, shown;
  while (const dirent* d = readdir(dir)) {
    if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
    if (std::strchr(d->d_name, '\\') != nullptr) continue;  // cannot be named in program form
    host::ProgramTextInto(d->d_name, shown);
    const bool same = shown == name;
    if (!same && !Fits(name, shown)) continue;
    if (!IsKind(host::JoinHostPath(hostDir, d->d_name), kind)) continue;
    if (same) {
      ++exact;
      exactName = d->d_name;
    } else {
      ++fitting;
      fittingName = d->d_name;
    }
  }
  closedir(dir);
  if (exact == 1 || (exact == 0 && fitting == 1)) {
    hostName = exact == 1 ? exactName : fittingName;
    return 0;
  }
  return exact + fitting == 0 ? ENOENT : kErrNotUnique;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

int FindExactFolder(const std::string& programDir, std::string& hostDir) {
  size_t pos = 0;
  if (programDir.size() >= 2 && programDir[1] == ':' &&
      std::isalpha(static_cast<unsigned char>(programDir[0])))
    pos = 2;
  std::string path;
  if (pos < programDir.size() && IsSeparator(programDir[pos])) path = "/";
  while (pos < programDir.size()) {
    while (pos < programDir.size() && IsSeparator(programDir[pos])) ++pos;
    size_t end = pos;
    while (end < programDir.size() && !IsSeparator(programDir[end])) ++end;
    if (end == pos) break;
    std::string hostName;
    const int error = FindOne(path, programDir.substr(pos, end - pos), Kind::Folder, hostName);
    if (error != 0) return error;
    path = host::JoinHostPath(path, hostName);
    pos = end;
  }
  if (path.empty()) path = ".";
  if (path.back() != '/') path += '/';
  hostDir = path;
  return 0;
}

int FindExactFile(const std::string& hostDir, const std::string& name, bool executable,
                  std::string& hostName) {
  if (name.empty()) return ENOENT;
  const int error = FindOne(hostDir, name, Kind::File, hostName);
  if (error != 0) return error;
  if (executable && access(host::JoinHostPath(hostDir, hostName).c_str(), X_OK) != 0) return EACCES;
  return 0;
}

}  // namespace dv
