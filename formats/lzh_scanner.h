#pragma once
#include <cstdint>

#include "formats/scan_context.h"
#include "support/byte_file.h"
#include "support/packed_date.h"

namespace dv {

// Walks the headers of a LZH archive that begins at startOffset, applies the
// member steps to each member, and returns the newest counted member's date
// (0 when none). Reads only through ctx.Buffer; counts into ctx.Scan.
PackedDateTime ScanLzh(ByteFile& archive, ScanContext& ctx, int64_t startOffset, int64_t fileSize);


// Whether a LZH archive begins at `p`: a "-lh?-" or "-lz?-" method, and a
// level 0 or 1 header whose 8-bit sum is right, or a level 2 header whose
// CRC-16 extended header is. Looks at no more than `avail` bytes.
bool IsLzhStart(const uint8_t* p, int32_t avail);

}  // namespace dv
