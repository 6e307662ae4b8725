#pragma once
#include <cstddef>
#include <cstdint>

#include "formats/scan_context.h"
#include "support/byte_file.h"
#include "support/packed_date.h"

namespace dv {

// "Rar!", 0x1A, 0x07, 0x01, 0x00: the eight bytes every RAR 5 archive begins with.
constexpr size_t kRar5SignatureSize = 8;
inline constexpr char kRar5Signature[kRar5SignatureSize + 1] = "Rar!\x1A\x07\x01";  // the closing zero is the eighth

// The line written when the archive's headers are encrypted.
inline constexpr char kRar5EncryptedLine[] = "RAR : Header verschl\x81sselt, nicht lesbar";

// Walks the headers of a RAR 5 archive whose signature stands at startOffset,
// checking each header's CRC, applies the member steps to each file header,
// and returns the newest counted member's date (0 when none). Reads only
// through ctx.Buffer; counts into ctx.Scan. A bad CRC, a header or data
// that runs past fileSize, a walk that ends without the end-of-archive
// header and encrypted headers are format errors.
PackedDateTime ScanRar5(ByteFile& archive, ScanContext& ctx, int64_t startOffset, int64_t fileSize);

// Whether the `count` bytes at `at` begin a RAR 5 archive: the signature,
// and behind it a first header that lies whole in these bytes with its CRC
// matching. For a search after a self-extractor's program; real first
// headers (the main or the encryption header) take well under 100 bytes.
bool IsRar5Start(const uint8_t* at, int32_t count);

}  // namespace dv
