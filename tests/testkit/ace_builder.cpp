/*
 * Assembles ACE archives in memory as one growing byte vector. Main and Add lay out a header body
 * and pass it to Block, which puts the check value and size in front and notes where the header
 * begins; Raw appends bytes without noting a start. Pieces land in the order of the calls, so Main
 * goes first in an ordinary archive.
 */
#include "testkit/ace_builder.h"

#include "support/crc32.h"

namespace dv::testkit {

namespace {

void Put(std::vector<uint8_t>& to, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) to.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

AceBuilder& AceBuilder::Block(const std::vector<uint8_t>& body, uint32_t added) {
  starts_.push_back(bytes_.size());
  // The sum covers the body alone, not the size word. That word has 16 bits, so a body can be at
  // most 65535 bytes long.
  const uint16_t check = static_cast<uint16_t>(~Crc32(body.data(), body.size()));
  Put(bytes_, check, 2);
  Put(bytes_, body.size(), 2);
  bytes_.insert(bytes_.end(), body.begin(), body.end());
  bytes_.insert(bytes_.end(), added, 0xAA);
  return *this;
}

AceBuilder& AceBuilder::Main(uint8_t version, PackedDateTime created) {
  std::vector<uint8_t> body;
  body.push_back(0);                            // type: main
  Put(body, version >= 20 ? 0x0100 : 0, 2);    // flags
  for (char c : std::string("**ACE**")) body.push_back(static_cast<uint8_t>(c));
  body.push_back(version);                      // needed to extract
  body.push_back(version);                      // created by
  body.push_back(0);                            // host: MS-DOS
  body.push_back(0);                            // volume
  Put(body, static_cast<uint32_t>(created), 4);
  body.insert(body.end(), 8, 0);                // reserved
  body.push_back(0);                            // no authenticity text
  return Block(body);
}

AceBuilder& AceBuilder::Add(const File& file) {
  const int width = file.Wide ? 8 : 4;
  std::vector<uint8_t> body;
  body.push_back(file.Wide ? 3 : 1);
  Put(body, 0x0001 | (file.Wide ? 0x0004 : 0) | file.ExtraFlags, 2);
  Put(body, file.Data.size(), width);  // packed: stored
  Put(body, file.Data.size(), width);  // original
  Put(body, static_cast<uint32_t>(file.Date), 4);
  Put(body, file.Attr, 4);
  Put(body, ~Crc32(file.Data.data(), file.Data.size()), 4);
  body.push_back(0);  // stored
  body.push_back(0);  // quality
  Put(body, 0, 2);    // parameters
  Put(body, 0, 2);    // reserved
  // The field can disagree with the name: NameSize 200 with the name A.TXT writes 200, yet five
  // bytes follow. Block sums the finished body, so the check value still matches.
  Put(body, file.NameSize >= 0 ? static_cast<uint32_t>(file.NameSize) : file.Name.size(), 2);
  body.insert(body.end(), file.Name.begin(), file.Name.end());
  body.insert(body.end(), 4, 0);
  // No filler is asked for, because the member's own data goes right behind the header.
  Block(body, 0);
  bytes_.insert(bytes_.end(), file.Data.begin(), file.Data.end());
  return *this;
}

AceBuilder& AceBuilder::Raw(const std::vector<uint8_t>& bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

}  // namespace dv::testkit
