// Directory search: one directory read once, the matching entries kept as a
// sorted listing and handed out one by one.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "support/platform.h"
#include "support/posix/host.h"
#include "support/wildcard.h"

namespace dv {

struct DirSearch::Listing {
  struct Item {
    uint32_t HostName = 0;  // offsets into Names, each name ends in '\0'
    uint32_t Name = 0;
    uint32_t NameSize = 0;
    uint8_t Attr = 0;
    PackedDateTime Time = 0;
    int32_t Size = 0;
    bool Plain = false;      // a regular file itself, not a link to one
    int32_t Ahead = -1;      // its place among the files read ahead
  };
  std::string Dir;
  std::shared_ptr<host::ReadAheadList> ReadAhead;
  std::string Names;  // all names in one block: few allocations per directory
  std::vector<Item> Items;
  size_t Next = 0;

  void Add(const char* hostName, const std::string& name, const struct stat& st, bool plain = false) {
    Item item;
    item.Plain = plain;
    item.HostName = static_cast<uint32_t>(Names.size());
    Names.append(hostName).push_back('\0');
    item.Name = static_cast<uint32_t>(Names.size());
    item.NameSize = static_cast<uint32_t>(name.size());
    Names.append(name).push_back('\0');
    host::DescribeEntry(st, item.Attr, item.Time, item.Size);
    Items.push_back(item);
  }
};

namespace {

constexpr uint8_t kAttrHiddenKinds = kAttrHidden | kAttrSystem | kAttrDirectory;

// Attribute bits that an entry has must be asked for, as with the original
// search; ordinary files come always.
bool MaskAllows(uint8_t attr, uint16_t mask) {
  if ((mask & kMustBeDirectory) && !(attr & kAttrDirectory)) return false;
  return (attr & kAttrHiddenKinds & ~mask) == 0;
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
  size_t cut = pattern.find_last_of("\\/");
  if (cut == std::string::npos && pattern.size() >= 2 && pattern[1] == ':') cut = 1;
  const std::string dirPart = cut == std::string::npos ? std::string() : pattern.substr(0, cut + 1);
  const std::string namePart = cut == std::string::npos ? pattern : pattern.substr(cut + 1);
  return FirstIn(HostPathOf(dirPart), namePart, mask, entry);
}

int DirSearch::FirstIn(const std::string& hostDir, const std::string& namePattern, uint16_t mask,
                       DirEntry& entry) {
  End();
  if (namePattern.empty()) return ENOENT;
  listing_.reset(new Listing);
  Listing& l = *listing_;
  l.Dir = hostDir;

  if (!HasWildcard(namePattern)) {
    // One named entry: found case-insensitively, a link followed.
    std::string hostName;
    if (!host::FindComponent(hostDir, namePattern, hostName)) return ENOENT;
    struct stat st {};
    if (stat(host::JoinHostPath(hostDir, hostName).c_str(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return ENOENT;
    std::string name;
    host::ProgramTextInto(hostName.c_str(), name);
    l.Add(hostName.c_str(), name, st);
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
      const bool plain = S_ISREG(st.st_mode);
      if (S_ISLNK(st.st_mode)) {
        // A link to a file is that file; to a directory (a possible loop)
        // or to nothing it is passed over.
        if (fstatat(dirFd, hostName, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
      }
      if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;  // FIFOs would hang
      l.Add(hostName, name, st, plain);
    }
    // The files are read ahead relative to this very folder.
    if (!(mask & kMustBeDirectory) && !l.Items.empty()) {
      l.ReadAhead = std::make_shared<host::ReadAheadList>();
      l.ReadAhead->DirFd = fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    }
    closedir(dir);
  }

  const char* names = l.Names.data();
  std::sort(l.Items.begin(), l.Items.end(), [&](const Listing::Item& a, const Listing::Item& b) {
    return host::ListsBefore({names + a.Name, a.NameSize, names + a.HostName},
                             {names + b.Name, b.NameSize, names + b.HostName});
  });
  l.Items.erase(std::remove_if(l.Items.begin(), l.Items.end(),
                               [&](const Listing::Item& i) { return !MaskAllows(i.Attr, mask); }),
                l.Items.end());
  // Read ahead only what the walk will open: files, not empty, not links,
  // not dot names.
  if (l.ReadAhead && l.ReadAhead->DirFd >= 0) {
    for (Listing::Item& item : l.Items) {
      const char* hostName = names + item.HostName;
      if (!item.Plain || item.Size == 0 || hostName[0] == '.' || names[item.Name] == '.') continue;
      item.Ahead = static_cast<int32_t>(l.ReadAhead->Names.size());
      l.ReadAhead->Add(hostName, item.Size);
    }
    if (l.ReadAhead->Names.empty()) l.ReadAhead.reset();
  } else {
    l.ReadAhead.reset();
  }
  return Next(entry);
}

int DirSearch::Next(DirEntry& entry) {
  if (!listing_ || listing_->Next >= listing_->Items.size()) return ENOENT;
  Listing& l = *listing_;
  const Listing::Item& item = l.Items[l.Next++];
  if (item.Ahead >= 0) host::ReadAheadReached(l.ReadAhead, static_cast<size_t>(item.Ahead));
  entry.Attr = item.Attr;
  entry.Time = item.Time;
  entry.Size = item.Size;
  entry.Name.assign(l.Names.data() + item.Name, item.NameSize);
  // Built in place, so the entry's own buffers are reused from one to the next.
  entry.HostPath.assign(l.Dir);
  if (!l.Dir.empty() && l.Dir.back() != '/') entry.HostPath += '/';
  entry.HostPath.append(l.Names.data() + item.HostName);
  return 0;
}

void DirSearch::End() { listing_.reset(); }

}  // namespace dv
