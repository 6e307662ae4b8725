/*
 * Brings an ARJ header's date to packed form.
 */
#include "formats/arj_header.h"

#include "formats/little_endian.h"
#include "support/platform.h"

namespace dv {

// The date is not validated here; callers apply IsPlausibleDate.
PackedDateTime ArjModifiedDate(const uint8_t* header) {
  const uint32_t raw = Long(header + kArjOffDate);
  if (header[kArjOffHostOs] == kArjHostUnix) return PackedFromUnixTime(raw);
  return static_cast<PackedDateTime>(raw);
}

}  // namespace dv
