#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "support/packed_date.h"

namespace dv::testkit {

// Builds LZH member headers byte by byte, also the ones no archiver writes.
// Checksums and CRCs stay zero: the scanner never looks at them.
class LzhBuilder {
 public:
  struct Member {
    std::string Name;
    PackedDateTime Date = 0;   // levels 0 and 1
    int64_t UnixTime = 0;      // level 2
    std::string Dir;           // level 2: '\' is stored as 0xFF
    std::string Method = "-lh0-";
    uint32_t Packed = 0;
    bool WithData = true;
    uint16_t TotalSize = 0;    // level 2: pad the header to this size
  };

  // Level 0: header-size byte 22 + name length.
  LzhBuilder& Level0(const Member& m);
  // Level 2: 26-byte base header, then file-name and directory extended
  // headers (and one padding header when TotalSize asks for it).
  LzhBuilder& Level2(const Member& m);
  LzhBuilder& End() { return Raw({0}); }
  LzhBuilder& Raw(const std::vector<uint8_t>& bytes);

  std::vector<uint8_t>& Bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace dv::testkit
