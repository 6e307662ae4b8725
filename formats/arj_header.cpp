#include "formats/arj_header.h"

#include "support/platform.h"

namespace dv {

PackedDateTime ArjModifiedDate(const uint8_t* header) {
  const uint32_t raw = static_cast<uint32_t>(header[12]) | static_cast<uint32_t>(header[13]) << 8 |
                       static_cast<uint32_t>(header[14]) << 16 | static_cast<uint32_t>(header[15]) << 24;
  if (header[7] == kArjHostUnix) return PackedFromUnixTime(raw);
  return static_cast<PackedDateTime>(raw);
}

}  // namespace dv
