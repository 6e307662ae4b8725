/*
 * Builds ARC, PAK and ZOO archives in memory by appending records and patching the fields that
 * depend on what comes later. In ARC a folder's sizes are filled in once its members are written,
 * through a stack of header offsets. In ZOO the entries form a chain: Link points the previous
 * entry at the new one, and Trailer closes the chain.
 */
#include "testkit/arc_builder.h"

#include <algorithm>

namespace dv::testkit {

namespace {

constexpr uint32_t kZooTag = 0xFDC4A7DC;

void PutDosDate(Bytes& b, size_t at, PackedDateTime date) {
  PutWord(b, at, static_cast<uint16_t>(static_cast<uint32_t>(date) >> 16));
  PutWord(b, at + 2, static_cast<uint16_t>(date & 0xFFFF));
}

}  // namespace

ArcBuilder& ArcBuilder::Member(const std::string& name, PackedDateTime date, uint8_t method, uint32_t packed,
                               uint32_t original) {
  Bytes h(method == 1 ? 25 : 29, 0);
  h[0] = 0x1A;
  h[1] = method;
  // At most 12 of the 13 name bytes are filled, so the byte at 14 stays zero and ends the name;
  // longer names are cut.
  std::copy_n(name.begin(), std::min<size_t>(name.size(), 12), h.begin() + 2);
  PutLong(h, 15, packed);
  PutDosDate(h, 19, date);
  if (method != 1) PutLong(h, 25, original);
  Append(bytes_, h);
  for (uint32_t i = 0; i < packed; ++i) bytes_.push_back(static_cast<uint8_t>('a' + i % 26));
  return *this;
}

ArcBuilder& ArcBuilder::Folder(const std::string& name, PackedDateTime date) {
  // Taken before Member appends the header. An offset stays good when bytes_ reallocates, which a
  // pointer would not.
  folders_.push_back(bytes_.size());
  return Member(name, date, 30, 0, 0);
}

// Closes the innermost open folder, so it needs a Folder call still unmatched. The end mark is
// written first and counts towards the size: one default member of 33 bytes plus the mark gives
// 35. Inner folders must end before outer ones.
ArcBuilder& ArcBuilder::FolderEnd() {
  Raw({0x1A, 0x1F});
  const size_t header = folders_.back();
  folders_.pop_back();
  const uint32_t size = static_cast<uint32_t>(bytes_.size() - header - 29);
  PutLong(bytes_, header + 15, size);
  PutLong(bytes_, header + 25, size);
  return *this;
}

ArcBuilder& ArcBuilder::LongName(const std::string& name) {
  Bytes record;
  // The length counts the whole record, its own two bytes included: a name of 10 characters gives
  // 2 + 1 + 10 + 1 = 14.
  PutWord(record, 0, static_cast<uint16_t>(3 + name.size() + 1));
  record.push_back(1);
  Append(record, name);
  record.push_back(0);
  Bytes h(29, 0);
  h[0] = 0x1A;
  h[1] = 21;
  PutLong(h, 15, static_cast<uint32_t>(record.size()));
  PutLong(h, 25, static_cast<uint32_t>(record.size()));
  Append(bytes_, h);
  Append(bytes_, record);
  return *this;
}

ArcBuilder& ArcBuilder::PakPath(uint16_t number, const std::string& path) {
  Bytes r = {0xFE, 0x02};
  PutWord(r, 2, number);
  // Counts the path and its closing zero, but not the eight bytes before them.
  PutLong(r, 4, static_cast<uint32_t>(path.size() + 1));
  Append(r, path);
  r.push_back(0);
  Append(bytes_, r);
  return *this;
}

ArcBuilder& ArcBuilder::Raw(const Bytes& bytes) {
  Append(bytes_, bytes);
  return *this;
}

ZooBuilder::ZooBuilder() {
  Bytes h(42, 0);
  const std::string text = "ZOO 2.10 Archive.\x1A";
  std::copy(text.begin(), text.end(), h.begin());
  PutLong(h, 20, kZooTag);
  PutLong(h, 24, 42);
  PutLong(h, 28, static_cast<uint32_t>(-42));
  h[32] = 2;
  h[33] = 0;
  h[34] = 1;
  bytes_ = h;
}

// Must run before the new entry is appended, as the current end of bytes_ is where that entry will
// begin. Nothing is patched for the first entry.
void ZooBuilder::Link() {
  if (open_) PutLong(bytes_, last_ + kOffNext, static_cast<uint32_t>(bytes_.size()));
  last_ = bytes_.size();
  open_ = true;
}

ZooBuilder& ZooBuilder::Add(const Entry& e) {
  Link();
  Bytes h(e.Type == 2 ? 56 : 51, 0);
  PutLong(h, 0, kZooTag);
  h[4] = e.Type;
  h[5] = 0;  // stored
  PutDosDate(h, 14, e.Date);
  PutLong(h, 20, static_cast<uint32_t>(e.Data.size()));
  PutLong(h, 24, static_cast<uint32_t>(e.Data.size()));
  h[28] = 1;
  h[29] = 0;
  h[30] = e.Deleted ? 1 : 0;
  std::copy_n(e.ShortName.begin(), std::min<size_t>(e.ShortName.size(), 12), h.begin() + 38);
  if (e.Type == 2) {
    Bytes var;
    if (!e.LongName.empty() || !e.Folder.empty()) {
      // Each length includes the closing zero, and 0 means the name is absent. One byte holds it,
      // so names can have at most 254 characters.
      var.push_back(static_cast<uint8_t>(e.LongName.empty() ? 0 : e.LongName.size() + 1));
      var.push_back(static_cast<uint8_t>(e.Folder.empty() ? 0 : e.Folder.size() + 1));
      if (!e.LongName.empty()) {
        Append(var, e.LongName);
        var.push_back(0);
      }
      if (!e.Folder.empty()) {
        Append(var, e.Folder);
        var.push_back(0);
      }
      // System (0: MS-DOS), attributes (none), generation settings, version.
      Append(var, Bytes{0, 0, 0, 0, 0, 0, 0, 0});
    }
    PutWord(h, 51, static_cast<uint16_t>(var.size()));
    h[53] = static_cast<uint8_t>(e.Zone);
    Append(h, var);
  }
  // The data after the text Zoo writes between entry and data.
  PutLong(h, 10, static_cast<uint32_t>(bytes_.size() + h.size() + 5));
  // For a first entry at 42 with a 56-byte header, the data position just set is 42 + 56 + 5 =
  // 103.
  Append(bytes_, h);
  Append(bytes_, std::string("@)#(", 4));
  bytes_.push_back(0);
  Append(bytes_, e.Data);
  return *this;
}

ZooBuilder& ZooBuilder::Trailer() {
  Link();
  Bytes h(56, 0);
  PutLong(h, 0, kZooTag);
  h[4] = 2;
  Append(bytes_, h);
  // Keeps the trailer's next position at 0, since a later Link will not patch it.
  open_ = false;
  return *this;
}

}  // namespace dv::testkit
