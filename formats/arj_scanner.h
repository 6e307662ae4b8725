#pragma once
#include <cstdint>

#include "formats/scan_context.h"
#include "support/byte_file.h"
#include "support/packed_date.h"

namespace dv {

// Walks the headers of an ARJ archive that begins at startOffset, applies the
// member steps to each member, and returns the newest counted member's date
// (0 when none). Reads only through ctx.Buffer; counts into ctx.Scan.
PackedDateTime ScanArj(ByteFile& archive, ScanContext& ctx, int64_t startOffset, int64_t fileSize);

// The member step for the header at the start of ctx.Buffer, of which the
// block read delivered `delivered` bytes: counts it and may replace `newest`.
// Returns whether the walk steps over the member's compressed data (file
// types 0 and 1 only).
bool EvaluateArjEntry(ScanContext& ctx, int32_t delivered, PackedDateTime& newest);


// Searches the file from its start for an ARJ file header with a plausible
// date (the first block only, unless ctx.Scan.SfxMarker); true moves
// startOffset to its header id. The table's locator for ARJ.
bool FindArjHeader(ByteFile& archive, ScanContext& ctx, int64_t& startOffset);

// Whether an ARJ archive begins at `p`: a header id and a basic header
// whose CRC-32 is right. Looks at no more than `avail` bytes.
bool IsArjStart(const uint8_t* p, int32_t avail);

}  // namespace dv
