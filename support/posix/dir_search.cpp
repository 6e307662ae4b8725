// Directory search: one directory read once, the matching entries kept as a
// sorted listing and handed out one by one.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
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
    int64_t Size = 0;
    FileId Id;
    int32_t Ahead = -1;  // its place among the files read ahead
  };
  FolderRef Searched;  // the folder searched
  FolderRef ItemsIn;   // the folder the items lie in: the searched one, or a
                       // named link's target folder
  bool Listed = false;
  std::string Dir;
  std::shared_ptr<host::ReadAheadList> ReadAhead;
  std::string Names;  // all names in one block: few allocations per directory
  std::vector<Item> Items;
  size_t Next = 0;

  ~Listing() { host::ReadAheadLeft(ReadAhead); }

  void Add(const char* hostName, const std::string& name, const struct stat& st) {
    Item item;
    item.HostName = static_cast<uint32_t>(Names.size());
    Names.append(hostName).push_back('\0');
    item.Name = static_cast<uint32_t>(Names.size());
    item.NameSize = static_cast<uint32_t>(name.size());
    Names.append(name).push_back('\0');
    host::DescribeEntry(st, item.Attr, item.Time, item.Size, item.Id);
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

// The folder and name of a link's final target; the folder is opened by its
// path, as the link itself was named by the user.
int TargetOfLink(const std::string& linkPath, FolderRef& folder, std::string& hostName) {
  char* resolved = realpath(linkPath.c_str(), nullptr);
  if (resolved == nullptr) return errno;
  const std::string target(resolved);
  std::free(resolved);
  const size_t cut = target.find_last_of('/');
  hostName = target.substr(cut + 1);
  return host::OpenFolderByPath(cut == 0 ? "/" : target.substr(0, cut), folder);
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
  FolderRef folder;
  if (const int error = host::OpenFolderByPath(hostDir, folder)) return error;
  return Start(folder, namePattern, mask, entry, true);
}

int DirSearch::FirstIn(const FolderRef& folder, const std::string& namePattern, uint16_t mask,
                       DirEntry& entry) {
  return Start(folder, namePattern, mask, entry, false);
}

int DirSearch::Start(const FolderRef& folder, const std::string& namePattern, uint16_t mask,
                     DirEntry& entry, bool followNamedLink) {
  End();
  if (!folder) return EBADF;
  listing_.reset(new Listing);
  Listing& l = *listing_;
  l.Searched = folder;
  l.ItemsIn = folder;
  l.Dir = host::FolderHostPath(*folder);
  int error = 0;
  const int folderFd = host::FolderDescriptor(*folder, error);
  if (folderFd < 0) return error;
  if (namePattern.empty()) {
    l.Listed = true;
    return ENOENT;
  }

  if (!HasWildcard(namePattern)) {
    // One named entry, found case-insensitively; a link is followed only
    // where the user named it.
    std::string hostName;
    if (!host::FindComponentAt(folderFd, namePattern, hostName)) {
      l.Listed = true;
      return ENOENT;
    }
    struct stat st {};
    if (fstatat(folderFd, hostName.c_str(), &st, followNamedLink ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
      return errno;
    l.Listed = true;
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return ENOENT;
    std::string name;
    host::ProgramTextInto(hostName.c_str(), name);
    struct stat link {};
    if (S_ISREG(st.st_mode) && fstatat(folderFd, hostName.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(link.st_mode)) {
      // A named link to a file stands for its target, which is opened in its
      // own folder under its own name, so that no link is followed at open.
      if (const int e = TargetOfLink(host::JoinHostPath(l.Dir, hostName), l.ItemsIn, hostName)) return e;
    }
    l.Add(hostName.c_str(), name, st);
  } else {
    const int listFd = fcntl(folderFd, F_DUPFD_CLOEXEC, 0);  // closedir closes it; the folder stays open
    DIR* dir = listFd < 0 ? nullptr : fdopendir(listFd);
    if (dir == nullptr) {
      const int e = errno;
      if (listFd >= 0) ::close(listFd);
      return e;
    }
    rewinddir(dir);  // the descriptor's position is shared with the folder's
    std::string name;
    int readError = 0;
    for (;;) {
      errno = 0;  // the end and a failure both give nullptr; only errno tells them apart
      const dirent* d = readdir(dir);
      if (d == nullptr) {
        readError = errno;
        break;
      }
      const char* hostName = d->d_name;
      if (std::strcmp(hostName, ".") == 0 || std::strcmp(hostName, "..") == 0) continue;
      if (std::strchr(hostName, '\\') != nullptr) continue;  // cannot be named
      if (CannotBeDirectory(*d, mask)) continue;
      host::ProgramTextInto(hostName, name);
      if (!MatchesWildcard(namePattern, name)) continue;
      struct stat st {};
      // A link is never delivered: what it points at may lie outside the
      // tree, and a link to a folder could form a loop.
      if (fstatat(folderFd, hostName, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;  // FIFOs would hang
      l.Add(hostName, name, st);
    }
    closedir(dir);
    if (readError != 0) return readError;
    l.Listed = true;
  }

  const char* names = l.Names.data();
  std::sort(l.Items.begin(), l.Items.end(), [&](const Listing::Item& a, const Listing::Item& b) {
    return host::ListsBefore({names + a.Name, a.NameSize, names + a.HostName},
                             {names + b.Name, b.NameSize, names + b.HostName});
  });
  l.Items.erase(std::remove_if(l.Items.begin(), l.Items.end(),
                               [&](const Listing::Item& i) { return !MaskAllows(i.Attr, mask); }),
                l.Items.end());
  if (l.ItemsIn != l.Searched) l.Dir = host::FolderHostPath(*l.ItemsIn);
  // The folders of a listing are read ahead when the walk enters them,
  // relative to this folder: those it will enter, without a dot name.
  if (HasWildcard(namePattern) && (mask & kMustBeDirectory) && HasWildcard(aheadPattern_)) {
    auto ahead = std::make_shared<host::ReadAheadList>();
    ahead->Folders = true;
    ahead->FilePattern = aheadPattern_;
    for (Listing::Item& item : l.Items) {
      if (!(item.Attr & kAttrDirectory) || names[item.Name] == '.') continue;
      item.Ahead = static_cast<int32_t>(ahead->Names.size());
      ahead->Names.emplace_back(names + item.HostName);
    }
    if (!ahead->Names.empty()) l.ReadAhead = std::move(ahead);
  }
  // The files of a listing are read ahead relative to this very folder, and
  // only those the walk will open: files that are not empty and have no dot
  // name (a listing delivers no link).
  if (HasWildcard(namePattern) && !(mask & kMustBeDirectory)) {
    auto ahead = std::make_shared<host::ReadAheadList>();
    for (Listing::Item& item : l.Items) {
      const char* hostName = names + item.HostName;
      if ((item.Attr & kAttrDirectory) || item.Size == 0 || hostName[0] == '.' || names[item.Name] == '.')
        continue;
      item.Ahead = static_cast<int32_t>(ahead->Names.size());
      ahead->Add(hostName, item.Size);
    }
    if (!ahead->Names.empty()) ahead->DirFd = fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    if (ahead->DirFd >= 0) {
      l.ReadAhead = std::move(ahead);
    } else {
      for (Listing::Item& item : l.Items) item.Ahead = -1;
    }
  }
  return Next(entry);
}

int DirSearch::Next(DirEntry& entry) {
  if (!listing_ || listing_->Next >= listing_->Items.size()) return ENOENT;
  Listing& l = *listing_;
  const Listing::Item& item = l.Items[l.Next++];
  if (item.Ahead >= 0) {
    if (l.ReadAhead->Folders)
      host::ReadAheadEntering(l.ReadAhead, static_cast<size_t>(item.Ahead), host::HeldDescriptor(*l.Searched));
    else
      host::ReadAheadReached(l.ReadAhead, static_cast<size_t>(item.Ahead));
  }
  entry.Attr = item.Attr;
  entry.Time = item.Time;
  entry.Size = item.Size;
  entry.Id = item.Id;
  entry.Name.assign(l.Names.data() + item.Name, item.NameSize);
  entry.HostName.assign(l.Names.data() + item.HostName);
  if (entry.In != l.ItemsIn) entry.In = l.ItemsIn;
  // Built in place, so the entry's own buffers are reused from one to the next.
  entry.HostPath.assign(l.Dir);
  if (!l.Dir.empty() && l.Dir.back() != '/') entry.HostPath += '/';
  entry.HostPath.append(l.Names.data() + item.HostName);
  return 0;
}

void DirSearch::End() { listing_.reset(); }

bool DirSearch::Listed() const { return listing_ && listing_->Listed; }

FolderRef DirSearch::Searched() const { return listing_ ? listing_->Searched : FolderRef(); }

}  // namespace dv
