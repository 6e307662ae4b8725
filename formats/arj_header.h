#pragma once
#include <cstdint>

#include "support/packed_date.h"

namespace dv {

constexpr uint8_t kArjHostUnix = 2;

// The modification date of the ARJ header at `header` (at least 16 bytes
// readable): a DOS date from most hosts, a Unix time (UTC) from Unix hosts,
// which is brought to the local packed form so that it compares like the
// others.
PackedDateTime ArjModifiedDate(const uint8_t* header);

}  // namespace dv
