#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "support/packed_date.h"

namespace dv::testkit {

// Builds RAR block sequences byte by byte, also the ones no archiver
// writes. CRCs stay zero: the scanner never looks at them.
class RarBuilder {
 public:
  struct File {
    std::string Name;
    PackedDateTime Date = 0;
    uint32_t Attr = 0x20;
    uint8_t Host = 2;          // 0 DOS, 2 Win32, 3 Unix
    uint32_t Packed = 0;       // the added size
    bool WithData = true;      // false: the packed bytes are left out
    int NameSize = -1;         // the name-size field when it should lie
    uint16_t Flags = 0;        // besides 0x8000: 0x0001 continued, 0x0100 64-bit sizes, 0x0200 Unicode
    uint32_t HighPacked = 0;   // with 0x0100: the high halves of both sizes
  };

  RarBuilder& Marker();       // "Rar!\x1A\x07\x00"
  RarBuilder& MainHeader();   // type 0x73, 13 bytes
  // A file header; the name field holds Name as given (with 0x0200 the
  // caller writes plain name, zero byte and encoded name into it).
  RarBuilder& Add(const File& file);
  // A block of any type: flags with bit 15 get the added size behind the
  // seven common bytes; the header is padded with zeros to headerSize.
  RarBuilder& Block(uint8_t type, uint16_t flags, uint16_t headerSize, uint32_t added = 0);
  RarBuilder& Raw(const std::vector<uint8_t>& bytes);

  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// Appends a little-endian value.
void PutLe(std::vector<uint8_t>& to, uint32_t value, int width);

}  // namespace dv::testkit
