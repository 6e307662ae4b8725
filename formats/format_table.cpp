#include "formats/format_table.h"

#include <cstring>

#include "formats/arj_header.h"
#include "formats/arj_scanner.h"
#include "formats/lzh_scanner.h"
#include "formats/rar_scanner.h"
#include "formats/sevenzip_scanner.h"
#include "formats/sfx_detection.h"
#include "formats/zip_scanner.h"

namespace dv {

// A new format is a scanner of the shape above and one row here.
const ArchiveFormat kArchiveFormats[] = {
    {"ZIP", 0, "PK", ScanZip, nullptr},
    {"ARJ", 0, kArjSignature, ScanArj, FindArjHeader},
    {"RAR", 0, "Rar", ScanRar, nullptr},
    {"LZH", 2, "-lh", ScanLzh, nullptr},
    // Behind LZH, whose first header's size may be '7'.
    {"7Z", 0, kSevenZipSignature, ScanSevenZip, nullptr},
};
const size_t kArchiveFormatCount = sizeof kArchiveFormats / sizeof kArchiveFormats[0];

Claim ClaimBySignature(const uint8_t* start, const ArchiveFormat*& format) {
  for (const ArchiveFormat& row : kArchiveFormats) {
    const uint8_t* at = start + row.SignatureAt;
    if (at[0] != static_cast<uint8_t>(row.Signature[0])) continue;
    if (std::memcmp(at, row.Signature, std::strlen(row.Signature)) != 0) return Claim::Refused;
    format = &row;
    return Claim::Matched;
  }
  return Claim::None;
}

const ArchiveFormat* FormatByTag(const char* tag) {
  for (const ArchiveFormat& row : kArchiveFormats)
    if (std::strcmp(row.Tag, tag) == 0) return &row;
  return nullptr;
}

}  // namespace dv
