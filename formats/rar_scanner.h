#pragma once
#include <cstdint>

#include "formats/scan_context.h"
#include "support/byte_file.h"
#include "support/packed_date.h"

namespace dv {

// Walks the headers of a RAR archive that begins at startOffset, applies the
// member steps to each member, and returns the newest counted member's date
// (0 when none). Reads only through ctx.Buffer; counts into ctx.Scan.
PackedDateTime ScanRar(ByteFile& archive, ScanContext& ctx, int64_t startOffset, int64_t fileSize);


// Whether a RAR 1.5 to 4.x archive begins at `p`: the marker block, then a
// main header whose check value is right (over its first 13 bytes when it
// announces a comment). Looks at no more than `avail` bytes.
bool IsRarStart(const uint8_t* p, int32_t avail);

}  // namespace dv
