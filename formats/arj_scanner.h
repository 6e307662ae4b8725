#pragma once
#include <cstdint>

#include "support/byte_file.h"
#include "support/packed_date.h"

namespace dv {

// Walks the headers of an ARJ archive that begins at startOffset, applies the
// member step to each member, and returns the newest counted member's date
// (0 when none). Reads only through ReadBuffer; updates Scan.
PackedDateTime ScanArj(ByteFile& archive, int32_t startOffset, int64_t fileSize);

// The member step for the header at the start of ReadBuffer, of which the
// block read delivered `delivered` bytes: counts it and may replace `newest`.
// Returns whether the walk steps over the member's compressed data (file
// types 0 and 1 only).
bool EvaluateArjEntry(int32_t delivered, PackedDateTime& newest);

}  // namespace dv
