#pragma once
#include <cstdint>

#include "support/packed_date.h"

namespace dv {

// Every ARJ header begins with this id.
constexpr uint8_t kArjIdLow = 0x60, kArjIdHigh = 0xEA;

// Offsets in a header, counted from its id.
constexpr int kArjOffHeaderSize = 2;  // basic header size; 0 ends the archive
constexpr int kArjOffFirstSize = 4;   // size of the part before the name, counted from here
constexpr int kArjOffHostOs = 7;
constexpr int kArjOffFileType = 10;
constexpr int kArjOffDate = 12;
constexpr int kArjOffCompressed = 16;
// A header's id and size word come before the basic header.
constexpr int kArjIdAndSize = 4;
// Behind the basic header, its check value and the sizes of any extended
// headers: words up to the first zero one, but never more than this many.
constexpr int kArjMaxWords = 20;

constexpr uint8_t kArjHostUnix = 2;
constexpr uint8_t kArjTypeText = 1;  // 0 binary and 1 text are the file types
constexpr uint8_t kArjTypeDirectory = 3;

// The id as a signature text, for the table of formats.
inline constexpr char kArjSignature[] = {static_cast<char>(kArjIdLow), static_cast<char>(kArjIdHigh), 0};

inline bool IsArjHeaderId(const uint8_t* at) { return at[0] == kArjIdLow && at[1] == kArjIdHigh; }

// The modification date of the ARJ header at `header` (at least 16 bytes
// readable): a DOS date from most hosts, a Unix time (UTC) from Unix hosts,
// which is brought to the local packed form so that it compares like the
// others.
PackedDateTime ArjModifiedDate(const uint8_t* header);

}  // namespace dv
