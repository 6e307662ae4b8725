/*
 * Appends LZH members to one growing byte vector. Level0 and Level2 write the header fields in
 * their stored order and then the member's data, while Raw and End add bytes as given. Each
 * returns the builder, so calls can be chained.
 */
#include "testkit/lzh_builder.h"

#include "testkit/rar_builder.h"

namespace dv::testkit {

namespace {
void PutData(std::vector<uint8_t>& to, const LzhBuilder::Member& m) {
  // Without data the header still announces Packed bytes, which makes a member that is cut off.
  if (m.WithData) to.insert(to.end(), m.Packed, 0x5A);
}
}  // namespace

LzhBuilder& LzhBuilder::Level0(const Member& m) {
  // 22 counts what follows the first two bytes, without the name: method 5, two sizes and the date
  // 12, three single bytes, CRC 2. The sum fits the byte for names of up to 233 characters.
  bytes_.push_back(static_cast<uint8_t>(22 + m.Name.size()));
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
  // 26 includes the size word of the first extended header; each extended header brings 2 more
  // bytes for the size of its successor.
  size_t total = 26;
  for (const auto& e : ext) total += e.size() + 2;
  // The padding header costs 3 bytes besides its text, a type byte and a size word. From 40 to a
  // TotalSize of 100 it takes 57 characters. The gap must be at least 3, or the unsigned length
  // wraps.
  if (m.TotalSize > total) addExt(0x3F, std::string(m.TotalSize - total - 3, 'c'));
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
