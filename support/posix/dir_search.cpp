// Directory search: one directory read once, the matching entries kept as a
// sorted listing and handed out one by one.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "support/dir_listing.h"
#include "support/platform.h"
#include "support/posix/host.h"
#include "support/wildcard.h"

namespace dv {


namespace {

// What a search kept for the subfolders too would be asked for.
const char* const kSubfolderPattern = "*.*";

void Add(DirListing& l, const char* hostName, const std::string& name, const struct stat& st) {
  uint8_t attr = 0;
  PackedDateTime time = 0;
  int64_t size = 0;
  FileId id;
  host::DescribeEntry(st, attr, time, size, id);
  l.Add(hostName, name, attr, time, size, id);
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

int DirSearch::Start(const FolderRef& folder, const std::string& namePattern, uint16_t mask,
                     DirEntry& entry, bool followNamedLink, DirSearch* subfolders) {
  End();
  if (!folder) return EBADF;
  listing_.reset(new Listing);
  Listing& l = *listing_;
  l.Searched = folder;
  l.Start(host::FolderHostPath(*folder), '/', folder);
  // Only a listing of the whole directory can serve the subfolders too.
  Listing* sub = nullptr;
  if (subfolders != nullptr && HasWildcard(namePattern)) {
    subfolders->listing_.reset(new Listing);
    sub = subfolders->listing_.get();
    sub->Searched = folder;
    sub->Start(host::FolderHostPath(*folder), '/', folder);
  }
  const uint16_t subMask = mask | kMustBeDirectory;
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
      FolderRef target;
      if (const int e = TargetOfLink(host::JoinHostPath(host::FolderHostPath(*folder), hostName), target, hostName))
        return e;
      l.MoveTo(host::FolderHostPath(*target), target);
    }
    Add(l, hostName.c_str(), name, st);
  } else {
    DIR* dir = host::ListingOf(folderFd);
    if (dir == nullptr) return errno;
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
      const bool mayBeFile = !CannotBeDirectory(*d, mask);
      const bool mayBeSubfolder = sub != nullptr && !CannotBeDirectory(*d, subMask);
      if (!mayBeFile && !mayBeSubfolder) continue;
      host::ProgramTextInto(hostName, name);
      const bool asFile = mayBeFile && MatchesWildcard(namePattern, name);
      const bool asSubfolder = mayBeSubfolder && MatchesWildcard(kSubfolderPattern, name);
      if (!asFile && !asSubfolder) continue;
      struct stat st {};
      // A link is never delivered: what it points at may lie outside the
      // tree, and a link to a folder could form a loop.
      if (fstatat(folderFd, hostName, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;  // FIFOs would hang
      if (asFile) Add(l, hostName, name, st);
      if (asSubfolder) Add(*sub, hostName, name, st);
    }
    closedir(dir);
    if (readError != 0) return readError;
    l.Listed = true;
    if (sub != nullptr) {
      sub->Finish(subMask);
      sub->Listed = true;
    }
  }

  l.Finish(mask);
  return Next(entry);
}

int DirSearch::Next(DirEntry& entry) {
  if (!listing_) return ENOENT;
  Listing& l = *listing_;
  if (!l.Next(entry)) return ENOENT;
  return 0;
}

void DirSearch::End() { listing_.reset(); }

bool DirSearch::Listed() const { return listing_ && listing_->Listed; }

FolderRef DirSearch::Searched() const { return listing_ ? listing_->Searched : FolderRef(); }

}  // namespace dv
