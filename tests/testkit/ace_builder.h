#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "support/packed_date.h"

namespace dv::testkit {

// Builds ACE 1.x and 2.x archives byte by byte, each header with its check
// value (the low half of the CRC-32 before its final inversion). The main
// header carries the authenticity-size byte and file headers four bytes
// behind the name, as Debian's unace demands of them.
class AceBuilder {
 public:
  struct File {
    std::string Name;  // as stored: OEM code page, '\' between folders
    PackedDateTime Date = 0;
    uint32_t Attr = 0x20;
    std::vector<uint8_t> Data;  // stored as it is
    bool Wide = false;          // type 3, 64-bit sizes (ACE 2.0)
    uint16_t ExtraFlags = 0;    // besides 0x0001 (and 0x0004 when Wide)
    int NameSize = -1;          // the name-size field when it should lie
  };

  // The main header: versions 10 or 20 (with 0x0100 in the flags).
  AceBuilder& Main(uint8_t version = 10, PackedDateTime created = 0);
  AceBuilder& Add(const File& file);
  // A block of any type, `body` after the check value and the size (so
  // starting with the type and the flags), with `added` bytes of data.
  AceBuilder& Block(const std::vector<uint8_t>& body, uint32_t added = 0);
  AceBuilder& Raw(const std::vector<uint8_t>& bytes);

  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  // Where each header begins, in the order added.
  const std::vector<size_t>& Starts() const { return starts_; }

 private:
  std::vector<uint8_t> bytes_;
  std::vector<size_t> starts_;
};

}  // namespace dv::testkit
