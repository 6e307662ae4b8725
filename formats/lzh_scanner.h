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

}  // namespace dv
