#pragma once
#include <cstdint>

#include "formats/scan_context.h"
#include "support/byte_file.h"
#include "support/packed_date.h"

namespace dv {

// Walks the directory chain of a ZOO archive that begins at startOffset,
// applies the member steps to each entry that is not deleted, and returns
// the newest counted member's date (0 when none). Reads only through
// ctx.Buffer; counts into ctx.Scan.
PackedDateTime ScanZoo(ByteFile& archive, ScanContext& ctx, int64_t startOffset, int64_t fileSize);

// Whether a ZOO archive begins at `p`: the tag at 20, and the first entry's
// offset behind the header with its negation beside it. Looks at no more
// than `avail` bytes.
bool IsZooStart(const uint8_t* p, int32_t avail);

}  // namespace dv
