// Directory search: one directory read once, the matching entries kept as a
// sorted listing and handed out one by one.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/dir_listing.h"
#include "support/platform.h"
#include "support/posix/host.h"
#include "support/wildcard.h"

namespace dv {

struct DirSearch::Listing : DirListing {};

namespace {

void Add(DirListing& l, const char* hostName, const std::string& name, const struct stat& st) {
  uint8_t attr = 0;
  PackedDateTime time = 0;
  int32_t size = 0;
  host::DescribeEntry(st, attr, time, size);
  l.Add(hostName, name, attr, time, size);
}

// With kMustBeDirectory, what the directory itself says of an entry's type
// is enough to pass over files, links (never descended into) and the rest
// without a stat.
bool CannotBeDirectory(const dirent& d, uint16_t mask) {
  return (mask & kMustBeDirectory) && d.d_type != DT_DIR && d.d_type != DT_UNKNOWN;
}

}  // namespace

DirSearch::DirSearch() = default;
DirSearch::~DirSearch() = default;

int DirSearch::First(const std::string& pattern, uint16_t mask, DirEntry& entry) {
  std::string dirPart, namePart;
  SplitSearchPattern(pattern, dirPart, namePart);
  return FirstIn(HostPathOf(dirPart), namePart, mask, entry);
}

int DirSearch::FirstIn(const std::string& hostDir, const std::string& namePattern, uint16_t mask,
                       DirEntry& entry) {
  End();
  if (namePattern.empty()) return ENOENT;
  listing_.reset(new Listing);
  Listing& l = *listing_;
  l.Start(hostDir, '/');

  if (!HasWildcard(namePattern)) {
    // One named entry: found case-insensitively, a link followed.
    std::string hostName;
    if (!host::FindComponent(hostDir, namePattern, hostName)) return ENOENT;
    struct stat st {};
    if (stat(host::JoinHostPath(hostDir, hostName).c_str(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return ENOENT;
    std::string name;
    host::ProgramTextInto(hostName.c_str(), name);
    Add(l, hostName.c_str(), name, st);
  } else {
    DIR* dir = opendir(hostDir.empty() ? "." : hostDir.c_str());
    if (dir == nullptr) return errno;
    const int dirFd = dirfd(dir);
    std::string name;
    while (const dirent* d = readdir(dir)) {
      const char* hostName = d->d_name;
      if (std::strcmp(hostName, ".") == 0 || std::strcmp(hostName, "..") == 0) continue;
      if (std::strchr(hostName, '\\') != nullptr) continue;  // cannot be named
      if (CannotBeDirectory(*d, mask)) continue;
      host::ProgramTextInto(hostName, name);
      if (!MatchesWildcard(namePattern, name)) continue;
      struct stat st {};
      if (fstatat(dirFd, hostName, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISLNK(st.st_mode)) {
        // A link to a file is that file; to a directory (a possible loop)
        // or to nothing it is passed over.
        if (fstatat(dirFd, hostName, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
      }
      if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;  // FIFOs would hang
      Add(l, hostName, name, st);
    }
    closedir(dir);
  }

  l.Finish(mask);
  return Next(entry);
}

int DirSearch::Next(DirEntry& entry) {
  return listing_ && listing_->Next(entry) ? 0 : ENOENT;
}

void DirSearch::End() { listing_.reset(); }

}  // namespace dv
