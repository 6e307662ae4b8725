#pragma once
#include <cstddef>
#include <cstdint>

#include "formats/scan_context.h"
#include "support/byte_file.h"
#include "support/packed_date.h"

namespace dv {

constexpr char kSevenZipSignature[] = "7z\xBC\xAF\x27\x1C";
// The signature header: the signature, the version, the start header.
constexpr int32_t kSevenZipStartHeaderSize = 32;

// Whether the `available` bytes at `at` begin a 7z archive: its signature
// and a start header whose CRC matches. What a search for an archive behind
// a program asks at every place the signature stands.
bool IsSevenZipStart(const uint8_t* at, int32_t available);

// The same for the file at `position` (reads 32 bytes there; the file's
// position is left behind them, an error pending when the read failed).
bool SevenZipStartsAt(ByteFile& file, int64_t position);

// Reads the header of a 7z archive that begins at startOffset (unpacking it
// first when it is packed with LZMA or LZMA2; nothing else is ever
// unpacked), applies the member steps to each member and returns the newest
// counted member's date (0 when none). Counts into ctx.Scan.
PackedDateTime ScanSevenZip(ByteFile& archive, ScanContext& ctx, int64_t startOffset, int64_t fileSize);

}  // namespace dv
