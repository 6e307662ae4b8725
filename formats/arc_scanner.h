#pragma once
#include <cstdint>

#include "formats/scan_context.h"
#include "support/byte_file.h"
#include "support/packed_date.h"

namespace dv {

// Walks the member headers of an ARC or PAK archive that begins at
// startOffset (descending into the folders ARC 6 stores), reads the paths
// PAK appends behind the end mark, applies the member steps to each member
// and returns the newest counted member's date (0 when none). Reads only
// through ctx.Buffer; counts into ctx.Scan.
PackedDateTime ScanArc(ByteFile& archive, ScanContext& ctx, int64_t startOffset, int64_t fileSize);

// Whether an ARC archive begins at `p`: a member header of a known method
// with a printable name that ends in a zero within its field, a DOS date of
// the calendar (or none), a stored member's two sizes equal, and every
// further header that lies within the `avail` bytes of the same kind, up to
// the end mark. One byte alone marks an ARC header, so this is also what
// lets a file that begins with it be claimed as one.
bool IsArcStart(const uint8_t* p, int32_t avail);

}  // namespace dv
