#include "formats/format_table.h"

#include <cstring>

#include "formats/ace_scanner.h"
#include "formats/arc_scanner.h"
#include "formats/arj_header.h"
#include "formats/arj_scanner.h"
#include "formats/cab_scanner.h"
#include "formats/lzh_scanner.h"
#include "formats/rar5_scanner.h"
#include "formats/rar_scanner.h"
#include "formats/sevenzip_scanner.h"
#include "formats/sfx_detection.h"
#include "formats/zip_scanner.h"
#include "formats/zoo_scanner.h"

namespace dv {

// A new format is a scanner of the shape above and one row here; see
// "Adding a format" in ARCHITECTURE.md for what the row drives.
const ArchiveFormat kArchiveFormats[] = {
    // name   tag    signatures                   extensions  scanner  locator        validator
    {"zip", "ZIP", {{0, "PK"}}, ".ZIP", ScanZip, nullptr, nullptr},
    {"arj", "ARJ", {{0, kArjSignature}}, ".ARJ", ScanArj, FindArjHeader, IsArjStart},
    // RAR 5 before the older format, whose signature begins its own.
    {"rar5", "RAR", {{0, kRar5Signature}}, ".RAR", ScanRar5, nullptr, IsRar5Start},
    {"rar", "RAR", {{0, "Rar"}}, ".RAR", ScanRar, nullptr, IsRarStart},
    // LHA's "-lh?-" and LArc's "-lz?-" methods.
    {"lzh", "LZH", {{2, "-lh?-"}, {2, "-lz?-"}}, ".LZH", ScanLzh, nullptr, IsLzhStart},
    // Behind LZH, whose first header's size may be '7'.
    {"sevenzip", "7Z", {{0, kSevenZipSignature}}, ".7Z", ScanSevenZip, nullptr, IsSevenZipStart},
    {"cab", "CAB", {{0, "MSCF"}}, ".CAB", ScanCab, nullptr, IsCabStart},
    // The signature inside the main header, behind its check value, size, type and flags.
    {"ace", "ACE", {{7, "**ACE**"}}, ".ACE", ScanAce, nullptr, IsAceStart},
    // ARC and PAK: one byte, so the validator decides the claim too.
    {"arc", "ARC", {{0, "\x1A"}}, ".ARC.PAK", ScanArc, nullptr, IsArcStart},
    {"zoo", "ZOO", {{20, "\xDC\xA7\xC4\xFD"}}, ".ZOO", ScanZoo, nullptr, IsZooStart},
};
const size_t kArchiveFormatCount = sizeof kArchiveFormats / sizeof kArchiveFormats[0];

bool SignatureMatches(const Signature& signature, const uint8_t* start, size_t avail) {
  const std::string_view bytes = signature.Bytes;
  if (bytes.empty() || signature.At < 0 || static_cast<size_t>(signature.At) + bytes.size() > avail) return false;
  const uint8_t* at = start + signature.At;
  for (size_t i = 0; i < bytes.size(); ++i)
    if (bytes[i] != Signature::kAnyByte && at[i] != static_cast<uint8_t>(bytes[i])) return false;
  return true;
}

bool IsWeakSignature(const Signature& signature) {
  size_t fixed = 0;
  for (char c : signature.Bytes) fixed += c != Signature::kAnyByte;
  return fixed < kStrongSignatureBytes;
}

bool RowMatches(const ArchiveFormat& format, const uint8_t* start, size_t avail) {
  for (const Signature& signature : format.Signatures)
    if (SignatureMatches(signature, start, avail)) return true;
  return false;
}

Claim ClaimBySignature(const uint8_t* start, int32_t avail, const ArchiveFormat*& format) {
  for (const ArchiveFormat& row : kArchiveFormats) {
    bool weak = false;
    bool matched = false;
    for (const Signature& signature : row.Signatures) {
      if (!SignatureMatches(signature, start, kSignatureReach)) continue;
      matched = true;
      weak = weak || IsWeakSignature(signature);
    }
    if (!matched) continue;
    if (weak && (row.Validate == nullptr || !row.Validate(start, avail))) continue;
    format = &row;
    return Claim::Matched;
  }
  return Claim::None;
}

const ArchiveFormat* FormatByName(const char* name) {
  for (const ArchiveFormat& row : kArchiveFormats)
    if (std::strcmp(row.Name, name) == 0) return &row;
  return nullptr;
}

std::string FormatTagList(const char* separator) {
  std::string list;
  for (size_t i = 0; i < kArchiveFormatCount; ++i) {
    const char* tag = kArchiveFormats[i].Tag;
    bool seen = false;
    for (size_t j = 0; j < i && !seen; ++j) seen = std::strcmp(kArchiveFormats[j].Tag, tag) == 0;
    if (seen) continue;
    if (!list.empty()) list += separator;
    list += tag;
  }
  return list;
}

std::string FormatExtensionList() {
  std::string list;
  for (const ArchiveFormat& row : kArchiveFormats) list += row.Extensions;
  return list;
}

}  // namespace dv
