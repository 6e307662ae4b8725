#pragma once
#include <cstdint>

#include "formats/scan_context.h"
#include "support/byte_file.h"
#include "support/packed_date.h"

namespace dv {

// Every scanner has this shape: see formats/zip_scanner.h.
using ScannerFn = PackedDateTime (*)(ByteFile& archive, ScanContext& ctx, int64_t startOffset,
                                     int64_t fileSize);
// Searches the file for where the format's data begin when no signature
// matched; true moves startOffset there.
using LocatorFn = bool (*)(ByteFile& archive, ScanContext& ctx, int64_t& startOffset);

// One archive format. Its signature is `Signature` at `SignatureAt` in the
// bytes found where the archive begins; the signature's first byte claims
// the file for the rows whose signatures begin with that byte there, and
// when none of them matches whole the file is no archive at all, whatever
// later rows would say.
struct ArchiveFormat {
  const char* Tag;  // the report's name for it
  int SignatureAt;
  const char* Signature;
  ScannerFn Scan;
  LocatorFn Locate;  // nullptr: the format is only found by its signature
};

// In the order the signatures are tested.
extern const ArchiveFormat kArchiveFormats[];
extern const size_t kArchiveFormatCount;

enum class Claim { None, Matched, Refused };

// Which row the bytes at `start` (at least 10 of them) claim: `Matched` sets
// `format`; `Refused` means a first byte matched and no signature
// beginning with it did.
Claim ClaimBySignature(const uint8_t* start, const ArchiveFormat*& format);

// The first row with this tag, or nullptr.
const ArchiveFormat* FormatByTag(const char* tag);

}  // namespace dv
