/*
 * Writes RAR blocks with the 0x73 and 0x74 style of header into one byte vector, in call order.
 * Block and Add leave the CRC fields zero, and Raw takes bytes as they are.
 */
#include "testkit/rar_builder.h"

namespace dv::testkit {

void PutLe(std::vector<uint8_t>& to, uint32_t value, int width) {
  for (int i = 0; i < width; ++i) to.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

RarBuilder& RarBuilder::Marker() { return Raw({'R', 'a', 'r', '!', 0x1A, 0x07, 0x00}); }

RarBuilder& RarBuilder::MainHeader() { return Block(0x73, 0, 13); }

RarBuilder& RarBuilder::Block(uint8_t type, uint16_t flags, uint16_t headerSize, uint32_t added) {
  const size_t start = bytes_.size();
  PutLe(bytes_, 0, 2);
  bytes_.push_back(type);
  PutLe(bytes_, flags, 2);
  PutLe(bytes_, headerSize, 2);
  // These four bytes count towards headerSize. Padding can only lengthen a header: a headerSize
  // below the 7 or 11 bytes already written stays in the field, but nothing is cut.
  if (flags & 0x8000) PutLe(bytes_, added, 4);
  while (bytes_.size() < start + headerSize) bytes_.push_back(0);
  return *this;
}

RarBuilder& RarBuilder::Add(const File& f) {
  const bool large = f.Flags & 0x0100;
  // A name of 5 bytes gives 37, or 45 with the two high halves. The real name length counts here
  // even when NameSize lies.
  const uint16_t headerSize = static_cast<uint16_t>((large ? 40 : 32) + f.Name.size());
  PutLe(bytes_, 0, 2);
  bytes_.push_back(0x74);
  PutLe(bytes_, 0x8000u | f.Flags, 2);
  PutLe(bytes_, headerSize, 2);
  PutLe(bytes_, f.Packed, 4);
  PutLe(bytes_, f.Packed, 4);  // unpacked size
  bytes_.push_back(f.Host);
  PutLe(bytes_, 0, 4);  // file CRC
  PutLe(bytes_, static_cast<uint32_t>(f.Date), 4);
  bytes_.push_back(20);  // version
  bytes_.push_back(0x30);  // stored
  PutLe(bytes_, f.NameSize >= 0 ? static_cast<uint32_t>(f.NameSize) : f.Name.size(), 2);
  PutLe(bytes_, f.Attr, 4);
  if (large) {
    PutLe(bytes_, f.HighPacked, 4);
    PutLe(bytes_, f.HighPacked, 4);
  }
  bytes_.insert(bytes_.end(), f.Name.begin(), f.Name.end());
  // Without the data the header still claims Packed bytes, which makes a truncated archive.
  if (f.WithData) bytes_.insert(bytes_.end(), f.Packed, 0x5A);
  return *this;
}

RarBuilder& RarBuilder::Raw(const std::vector<uint8_t>& bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

}  // namespace dv::testkit
