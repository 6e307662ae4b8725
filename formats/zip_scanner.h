#pragma once
#include <cstdint>

#include "support/byte_file.h"
#include "support/packed_date.h"

namespace dv {

// Walks the headers of a ZIP archive that begins at startOffset, applies the
// member step to each member, and returns the newest counted member's date
// (0 when none). Reads only through ReadBuffer; updates Scan.
PackedDateTime ScanZip(ByteFile& archive, int32_t startOffset, int64_t fileSize);

}  // namespace dv
