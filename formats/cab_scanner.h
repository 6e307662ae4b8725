#pragma once
#include <cstdint>

#include "formats/scan_context.h"
#include "support/byte_file.h"
#include "support/packed_date.h"

namespace dv {

// Walks the file entries of a cabinet that begins at startOffset, applies
// the member steps to each member whose data begins in this cabinet, and
// returns the newest counted member's date (0 when none). Reads only
// through ctx.Buffer; counts into ctx.Scan.
PackedDateTime ScanCab(ByteFile& archive, ScanContext& ctx, int64_t startOffset, int64_t fileSize);

// Whether a cabinet begins at `p`: the header's fixed fields agree with one
// another (and with the first file entry where it lies within `avail`).
// Looks at no more than `avail` bytes.
bool IsCabStart(const uint8_t* p, int32_t avail);

}  // namespace dv
