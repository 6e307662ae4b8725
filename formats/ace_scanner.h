#pragma once
#include <cstdint>

#include "formats/scan_context.h"
#include "support/byte_file.h"
#include "support/packed_date.h"

namespace dv {

// Walks the headers of an ACE 1.x or 2.x archive that begins at startOffset
// (each header's check value tested), applies the member steps to each file
// header, and returns the newest counted member's date (0 when none). Reads
// only through ctx.Buffer; counts into ctx.Scan.
PackedDateTime ScanAce(ByteFile& archive, ScanContext& ctx, int64_t startOffset, int64_t fileSize);

// Whether an ACE archive begins at `p`: a main header with its signature
// whose check value is right. Looks at no more than `avail` bytes.
bool IsAceStart(const uint8_t* p, int32_t avail);

}  // namespace dv
