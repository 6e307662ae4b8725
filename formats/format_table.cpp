#include "formats/format_table.h"

#include <cstring>

#include "formats/arj_header.h"
#include "formats/arj_scanner.h"
#include "formats/lzh_scanner.h"
#include "formats/rar5_scanner.h"
#include "formats/rar_scanner.h"
#include "formats/sfx_detection.h"
#include "formats/zip_scanner.h"

namespace dv {

// A new format is a scanner of the shape above and one row here. Of rows
// whose signatures begin alike, the longer comes first.
const ArchiveFormat kArchiveFormats[] = {
    {"ZIP", 0, "PK", ScanZip, nullptr},
    {"ARJ", 0, kArjSignature, ScanArj, FindArjHeader},
    {"RAR", 0, kRar5Signature, ScanRar5, nullptr},  // RAR 5 (its eighth byte, 0, the scanner checks)
    {"RAR", 0, "Rar", ScanRar, nullptr},
    {"LZH", 2, "-lh", ScanLzh, nullptr},
};
const size_t kArchiveFormatCount = sizeof kArchiveFormats / sizeof kArchiveFormats[0];

Claim ClaimBySignature(const uint8_t* start, const ArchiveFormat*& format) {
  // The first row whose first byte matches claims the file; it and the rows
  // after it whose signatures begin with the same byte at the same place
  // decide between them.
  const ArchiveFormat* claimant = nullptr;
  for (const ArchiveFormat& row : kArchiveFormats) {
    const uint8_t* at = start + row.SignatureAt;
    if (at[0] != static_cast<uint8_t>(row.Signature[0])) continue;
    if (claimant != nullptr && (row.SignatureAt != claimant->SignatureAt || row.Signature[0] != claimant->Signature[0]))
      continue;
    claimant = &row;
    if (std::memcmp(at, row.Signature, std::strlen(row.Signature)) == 0) {
      format = &row;
      return Claim::Matched;
    }
  }
  return claimant != nullptr ? Claim::Refused : Claim::None;
}

const ArchiveFormat* FormatByTag(const char* tag) {
  for (const ArchiveFormat& row : kArchiveFormats)
    if (std::strcmp(row.Tag, tag) == 0) return &row;
  return nullptr;
}

}  // namespace dv
