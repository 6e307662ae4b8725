#include "support/dir_listing.h"

#include <algorithm>
#include <cstring>

#include "support/text.h"

namespace dv {

void SplitSearchPattern(const std::string& pattern, std::string& dirPart, std::string& namePart) {
  size_t cut = pattern.find_last_of("\\/");
  if (cut == std::string::npos && pattern.size() >= 2 && pattern[1] == ':') cut = 1;
  dirPart = cut == std::string::npos ? std::string() : pattern.substr(0, cut + 1);
  namePart = cut == std::string::npos ? pattern : pattern.substr(cut + 1);
}

bool MaskAllows(uint8_t attr, uint16_t mask) {
  constexpr uint8_t kHiddenKinds = kAttrHidden | kAttrSystem | kAttrDirectory;
  if ((mask & kMustBeDirectory) && !(attr & kAttrDirectory)) return false;
  return (attr & kHiddenKinds & ~mask) == 0;
}

bool ListsBefore(const ListedName& a, const ListedName& b) {
  const size_t n = a.Size < b.Size ? a.Size : b.Size;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t x = UpperUmlautByte(static_cast<uint8_t>(a.Name[i]));
    const uint8_t y = UpperUmlautByte(static_cast<uint8_t>(b.Name[i]));
    if (x != y) return x < y;
  }
  if (a.Size != b.Size) return a.Size < b.Size;
  return std::strcmp(a.HostName, b.HostName) < 0;
}

void DirListing::SetDir(const std::string& hostDir) {
  dir_ = hostDir;
  // "X:" names a drive's current directory: a separator would make it the root.
  const bool joined = dir_.empty() || dir_.back() == separator_ || (separator_ == '\\' && dir_.back() == ':');
  if (!joined) dir_ += separator_;
}

void DirListing::Start(const std::string& hostDir, char separator, const FolderRef& in) {
  separator_ = separator;
  SetDir(hostDir);
  in_ = in;
  names_.clear();
  items_.clear();
  next_ = 0;
}

void DirListing::Add(const char* hostName, const std::string& name, uint8_t attr,
                     PackedDateTime time, int64_t size, const FileId& id) {
  Item item;
  item.HostName = static_cast<uint32_t>(names_.size());
  names_.append(hostName).push_back('\0');
  item.Name = static_cast<uint32_t>(names_.size());
  item.NameSize = static_cast<uint32_t>(name.size());
  names_.append(name).push_back('\0');
  item.Attr = attr;
  item.Time = time;
  item.Size = size;
  item.Id = id;
  items_.push_back(item);
}

void DirListing::MoveTo(const std::string& hostDir, const FolderRef& in) {
  SetDir(hostDir);
  in_ = in;
}

void DirListing::Finish(uint16_t mask) {
  const char* names = names_.data();
  std::sort(items_.begin(), items_.end(), [&](const Item& a, const Item& b) {
    return ListsBefore({names + a.Name, a.NameSize, names + a.HostName},
                       {names + b.Name, b.NameSize, names + b.HostName});
  });
  items_.erase(std::remove_if(items_.begin(), items_.end(),
                              [&](const Item& i) { return !MaskAllows(i.Attr, mask); }),
               items_.end());
}

bool DirListing::Next(DirEntry& entry, int32_t* mark) {
  if (next_ >= items_.size()) return false;
  const Item& item = items_[next_++];
  if (mark != nullptr) *mark = item.Mark;
  Deliver(item, entry);
  return true;
}

bool DirListing::Peek(size_t ahead, DirEntry& entry) const {
  if (next_ + ahead >= items_.size()) return false;
  Deliver(items_[next_ + ahead], entry);
  return true;
}

void DirListing::Deliver(const Item& item, DirEntry& entry) const {
  entry.Attr = item.Attr;
  entry.Time = item.Time;
  entry.Size = item.Size;
  entry.Id = item.Id;
  entry.Name.assign(names_.data() + item.Name, item.NameSize);
  entry.HostName.assign(names_.data() + item.HostName);
  if (entry.In != in_) entry.In = in_;
  // Built in place, so the entry's own buffers are reused from one to the next.
  entry.HostPath.assign(dir_);
  entry.HostPath.append(names_.data() + item.HostName);
}

}  // namespace dv
