#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "support/packed_date.h"

namespace dv::testkit {

// Builds LZH member headers byte by byte, also the ones no archiver writes.
// Level 0 and 1 get their header checksum, so that LHA's readers take
// them; CRCs stay zero: the scanner never looks at them.
class LzhBuilder {
 public:
  struct Member {
    std::string Name;
    PackedDateTime Date = 0;   // levels 0 and 1
    int64_t UnixTime = 0;      // levels 2 and 3; at 0 and 1 (when not 0) the Unix area or header
    std::string Dir;           // levels 1 to 3: '\' is stored as 0xFF
    bool NameInExtended = false;  // level 1: the name in an extended header, the base name empty
    std::string Method = "-lh0-";
    uint32_t Packed = 0;
    bool WithData = true;
    uint16_t TotalSize = 0;    // level 2: pad the header to this size
  };

  // Level 0: header-size byte 22 + name length (+ 12 with the Unix area
  // 'U', 0, time, mode, user, group when UnixTime is set).
  LzhBuilder& Level0(const Member& m);
  // Level 1: the level-0 fields, CRC, OS 'U', the first extended size; then
  // directory (0x02), name (0x01) and Unix time (0x54) extended headers,
  // which the packed size includes.
  LzhBuilder& Level1(const Member& m);
  // Level 3: word size 4, 32-byte base header with the total size at 24,
  // extended headers with 4-byte sizes.
  LzhBuilder& Level3(const Member& m);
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
