/*
 * Appends LZH members to one byte vector, each call adding a header in the layout of its level and
 * then the member's filler data. The level methods return the builder, so calls chain and their
 * order is the order in the archive. Levels 1 to 3 first collect their extended headers as type
 * byte plus data, because the sizes in the base header depend on them. Levels 0 and 1 also need
 * their checksum set once the base header is complete.
 */
#include "testkit/lzh_builder.h"

#include "testkit/rar_builder.h"

namespace dv::testkit {

namespace {
void PutData(std::vector<uint8_t>& to, const LzhBuilder::Member& m) {
  // The content is filler; without WithData the header still claims m.Packed bytes that do not
  // follow it.
  if (m.WithData) to.insert(to.end(), m.Packed, 0x5A);
}
// The level-0/1 header checksum: the byte sum of the header behind its
// first two bytes, which LHA's readers check.
void SetChecksum(std::vector<uint8_t>& bytes, size_t start) {
  uint8_t sum = 0;
  // The size byte at `start` counts what comes after the first two bytes, so it bounds the sum and
  // must be final by now. The sum wraps at 256: bytes adding up to 300 give 44.
  for (size_t i = start + 2; i < start + 2 + bytes[start]; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
  bytes[start + 1] = sum;
}
}  // namespace

static std::string StoredDir(const std::string& dir) {
  std::string stored = dir;
  // LZH directory headers separate folders with 0xFF, so a\b is stored as 'a', 0xFF, 'b'.
  for (char& c : stored)
    if (c == '\\') c = static_cast<char>(0xFF);
  return stored;
}

static std::string UnixTimeBytes(int64_t seconds) {
  std::vector<uint8_t> t;
  // Only the low 32 bits are kept, least significant byte first. The string may hold zero bytes,
  // which is why it is built from a range and not from a C string.
  PutLe(t, static_cast<uint32_t>(seconds), 4);
  return std::string(t.begin(), t.end());
}

LzhBuilder& LzhBuilder::Level0(const Member& m) {
  const size_t start = bytes_.size();
  const bool unixArea = m.UnixTime != 0;
  // The size leaves out itself and the checksum: with the five-character method and the name a.txt
  // it is 22 + 5 = 27 for a header of 29 bytes, or 39 with the Unix area.
  bytes_.push_back(static_cast<uint8_t>(22 + m.Name.size() + (unixArea ? 12 : 0)));
  bytes_.push_back(0);  // checksum
  bytes_.insert(bytes_.end(), m.Method.begin(), m.Method.end());
  PutLe(bytes_, m.Packed, 4);
  PutLe(bytes_, m.Packed, 4);
  PutLe(bytes_, static_cast<uint32_t>(m.Date), 4);
  bytes_.push_back(0x20);  // attribute
  bytes_.push_back(0);     // level
  bytes_.push_back(static_cast<uint8_t>(m.Name.size()));
  bytes_.insert(bytes_.end(), m.Name.begin(), m.Name.end());
  PutLe(bytes_, 0, 2);  // CRC
  if (unixArea) {
    bytes_.push_back('U');
    bytes_.push_back(0);
    PutLe(bytes_, static_cast<uint32_t>(m.UnixTime), 4);
    PutLe(bytes_, 0100644, 2);  // mode
    PutLe(bytes_, 1000, 2);     // user
    PutLe(bytes_, 1000, 2);     // group
  }
  // Must come after the last header byte and before the data, which is no part of the sum.
  SetChecksum(bytes_, start);
  PutData(bytes_, m);
  return *this;
}

LzhBuilder& LzhBuilder::Level1(const Member& m) {
  std::vector<std::string> ext;  // type and data of each extended header
  if (!m.Dir.empty()) ext.push_back("\x02" + StoredDir(m.Dir));
  if (m.NameInExtended) ext.push_back("\x01" + m.Name);
  if (m.UnixTime != 0) ext.push_back("\x54" + UnixTimeBytes(m.UnixTime));
  const std::string base = m.NameInExtended ? std::string() : m.Name;
  const size_t start = bytes_.size();
  uint32_t extSize = 0;
  // The 2 is the next-size field that closes each extended header: directory "ab" takes 1 + 2 + 2
  // = 5 bytes.
  for (const std::string& e : ext) extSize += static_cast<uint32_t>(e.size() + 2);
  bytes_.push_back(static_cast<uint8_t>(25 + base.size()));
  bytes_.push_back(0);  // checksum
  bytes_.insert(bytes_.end(), m.Method.begin(), m.Method.end());
  PutLe(bytes_, m.Packed + extSize, 4);  // the extended headers count as packed data
  PutLe(bytes_, m.Packed, 4);
  PutLe(bytes_, static_cast<uint32_t>(m.Date), 4);
  bytes_.push_back(0x20);  // reserved
  bytes_.push_back(1);     // level
  bytes_.push_back(static_cast<uint8_t>(base.size()));
  bytes_.insert(bytes_.end(), base.begin(), base.end());
  PutLe(bytes_, 0, 2);   // CRC
  bytes_.push_back('U');  // OS
  // Holds the size of the first extended header; 0 says that none follows.
  PutLe(bytes_, ext.empty() ? 0 : static_cast<uint32_t>(ext[0].size() + 2), 2);
  // Covers the base header only, so it runs before the extended headers are appended.
  SetChecksum(bytes_, start);
  for (size_t i = 0; i < ext.size(); ++i) {
    bytes_.insert(bytes_.end(), ext[i].begin(), ext[i].end());
    // The last extended header ends with size 0, which closes the chain; a reader then stands at
    // the data.
    PutLe(bytes_, i + 1 < ext.size() ? static_cast<uint32_t>(ext[i + 1].size() + 2) : 0, 2);
  }
  PutData(bytes_, m);
  return *this;
}

LzhBuilder& LzhBuilder::Level3(const Member& m) {
  std::vector<std::string> ext;
  if (!m.Name.empty()) ext.push_back("\x01" + m.Name);
  if (!m.Dir.empty()) ext.push_back("\x02" + StoredDir(m.Dir));
  // The total covers the base header and the extended ones, but not the data. A lone name a.txt
  // gives 32 + (1 + 5 + 4) = 42.
  uint32_t total = 32;
  for (const std::string& e : ext) total += static_cast<uint32_t>(e.size() + 4);
  PutLe(bytes_, 4, 2);  // word size
  bytes_.insert(bytes_.end(), m.Method.begin(), m.Method.end());
  PutLe(bytes_, m.Packed, 4);
  PutLe(bytes_, m.Packed, 4);
  PutLe(bytes_, static_cast<uint32_t>(m.UnixTime), 4);
  bytes_.push_back(0x20);  // reserved
  bytes_.push_back(3);     // level
  PutLe(bytes_, 0, 2);     // CRC
  bytes_.push_back('U');   // OS
  PutLe(bytes_, total, 4);
  PutLe(bytes_, ext.empty() ? 0 : static_cast<uint32_t>(ext[0].size() + 4), 4);
  for (size_t i = 0; i < ext.size(); ++i) {
    bytes_.insert(bytes_.end(), ext[i].begin(), ext[i].end());
    PutLe(bytes_, i + 1 < ext.size() ? static_cast<uint32_t>(ext[i + 1].size() + 4) : 0, 4);
  }
  PutData(bytes_, m);
  return *this;
}

LzhBuilder& LzhBuilder::Level2(const Member& m) {
  std::vector<std::vector<uint8_t>> ext;
  auto addExt = [&ext](uint8_t type, const std::string& data) {
    std::vector<uint8_t> e{type};
    e.insert(e.end(), data.begin(), data.end());
    ext.push_back(e);
  };
  if (!m.Name.empty()) addExt(0x01, m.Name);
  if (!m.Dir.empty()) {
    std::string dir = m.Dir;
    for (char& c : dir)
      if (c == '\\') c = static_cast<char>(0xFF);
    addExt(0x02, dir);
  }
  size_t total = 26;
  for (const auto& e : ext) total += e.size() + 2;
  // The padding header spends 3 bytes on its type and next size, the rest on filler. For the name
  // a.txt alone, total is 26 + 6 + 2 = 34; a TotalSize of 256 then takes 219 filler bytes, and 34
  // + 222 = 256.
  if (m.TotalSize > total) addExt(0x3F, std::string(m.TotalSize - total - 3, 'c'));
  // Counted again, since the padding header may have joined the list.
  total = 26;
  for (const auto& e : ext) total += e.size() + 2;

  PutLe(bytes_, static_cast<uint32_t>(total), 2);
  bytes_.insert(bytes_.end(), m.Method.begin(), m.Method.end());
  PutLe(bytes_, m.Packed, 4);
  PutLe(bytes_, m.Packed, 4);
  PutLe(bytes_, static_cast<uint32_t>(m.UnixTime), 4);
  bytes_.push_back(0x20);  // reserved
  bytes_.push_back(2);     // level
  PutLe(bytes_, 0, 2);     // CRC
  bytes_.push_back('U');   // OS
  // Each extended header ends with the size of the next; the base header
  // carries the size of the first.
  PutLe(bytes_, ext.empty() ? 0 : static_cast<uint32_t>(ext[0].size() + 2), 2);
  for (size_t i = 0; i < ext.size(); ++i) {
    bytes_.insert(bytes_.end(), ext[i].begin(), ext[i].end());
    PutLe(bytes_, i + 1 < ext.size() ? static_cast<uint32_t>(ext[i + 1].size() + 2) : 0, 2);
  }
  PutData(bytes_, m);
  return *this;
}

LzhBuilder& LzhBuilder::Raw(const std::vector<uint8_t>& bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

}  // namespace dv::testkit
