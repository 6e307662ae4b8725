#pragma once
// What every host's directory search shares: the pattern taken apart, the
// listing of one directory sorted and masked, and its entries handed out.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/platform.h"

namespace dv {

// A program-form pattern as directory part (with its final separator, or
// a drive "X:"; empty for none) and name pattern.
void SplitSearchPattern(const std::string& pattern, std::string& dirPart, std::string& namePart);

// Attribute bits that an entry has must be asked for, as with the original
// search; ordinary files come always.
bool MaskAllows(uint8_t attr, uint16_t mask);

// Orders 850 names as listings are sorted: upper-cased, ties by host name.
struct ListedName {
  const char* Name;  // 850
  size_t Size;
  const char* HostName;
};
bool ListsBefore(const ListedName& a, const ListedName& b);

class DirListing {
 public:
  // Starts an empty listing of a host directory, whose entries lie in the
  // open folder `in`; their host paths are the directory, `separator` and
  // the host name.
  void Start(const std::string& hostDir, char separator, const FolderRef& in);
  void Add(const char* hostName, const std::string& name, uint8_t attr, PackedDateTime time,
           int64_t size, const FileId& id);
  // The entries lie elsewhere after all (a named link's target).
  void MoveTo(const std::string& hostDir, const FolderRef& in);
  // Sorts, and keeps only what the mask allows.
  void Finish(uint16_t mask);
  // The next entry; false when none is left. `mark` gets what the host
  // noted for it (-1 for nothing).
  bool Next(DirEntry& entry, int32_t* mark = nullptr);
  // The entry `ahead` places behind the one Next gives next, without
  // taking it; false past the end.
  bool Peek(size_t ahead, DirEntry& entry) const;
  const FolderRef& In() const { return in_; }

  // The entries after Finish, in listing order, for a host that notes
  // something per entry (its place in a read-ahead).
  size_t Count() const { return items_.size(); }
  uint8_t AttrAt(size_t i) const { return items_[i].Attr; }
  int64_t SizeAt(size_t i) const { return items_[i].Size; }
  const char* HostNameAt(size_t i) const { return names_.data() + items_[i].HostName; }
  const char* NameAt(size_t i) const { return names_.data() + items_[i].Name; }
  void SetMark(size_t i, int32_t mark) { items_[i].Mark = mark; }

 private:
  struct Item {
    uint32_t HostName = 0;  // offsets into names_, each name ends in '\0'
    uint32_t Name = 0;
    uint32_t NameSize = 0;
    uint8_t Attr = 0;
    PackedDateTime Time = 0;
    int64_t Size = 0;
    FileId Id;
    int32_t Mark = -1;
  };
  // The searched directory, ready to have a name appended.
  void SetDir(const std::string& hostDir);
  void Deliver(const Item& item, DirEntry& entry) const;
  std::string dir_;
  FolderRef in_;
  char separator_ = '/';
  std::string names_;  // all names in one block: few allocations per directory
  std::vector<Item> items_;
  size_t next_ = 0;
};

// A search's listing, on every host: the entries and the folder searched.
struct DirSearch::Listing : DirListing {
  FolderRef Searched;
  bool Listed = false;
};

namespace host {
// Each host's: a folder opened by host path, links followed ("" = current
// directory).
int OpenFolderByPath(const std::string& hostDir, FolderRef& folder);
// The host path a folder was opened as, or listed under.
const std::string& FolderHostPath(const Folder& folder);
}  // namespace host

}  // namespace dv
