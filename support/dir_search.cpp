// The ways into a directory search that every host shares; the listing
// itself is the host's (DirSearch::Start).
#include "support/dir_listing.h"
#include "support/platform.h"

namespace dv {

int DirSearch::First(const std::string& pattern, uint16_t mask, DirEntry& entry, DirSearch* subfolders) {
  if (subfolders) subfolders->End();
  std::string dirPart, namePart;
  SplitSearchPattern(pattern, dirPart, namePart);
  End();
  FolderRef folder;
  if (const int error = host::OpenFolderByPath(HostPathOf(dirPart), folder)) return error;
  return Start(folder, namePart, mask, entry, true, subfolders);
}

int DirSearch::FirstIn(const std::string& hostDir, const std::string& namePattern, uint16_t mask,
                       DirEntry& entry) {
  End();
  FolderRef folder;
  if (const int error = host::OpenFolderByPath(hostDir, folder)) return error;
  return Start(folder, namePattern, mask, entry, true, nullptr);
}

DirSearch::DirSearch(DirSearch&&) noexcept = default;
DirSearch& DirSearch::operator=(DirSearch&&) noexcept = default;

bool DirSearch::Peek(size_t ahead, DirEntry& entry) const { return listing_ && listing_->Peek(ahead, entry); }

void DirSearch::MoveTo(const FolderRef& folder) {
  if (!listing_ || !folder) return;
  listing_->MoveTo(host::FolderHostPath(*folder), folder);
  listing_->Searched = folder;
}

int DirSearch::FirstIn(const FolderRef& folder, const std::string& namePattern, uint16_t mask,
                       DirEntry& entry, DirSearch* subfolders) {
  if (subfolders) subfolders->End();
  return Start(folder, namePattern, mask, entry, false, subfolders);
}

}  // namespace dv
