#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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
// Whether an archive of the format that checks out begins at `p`, looking at
// no more than `avail` bytes (the search behind a program offers at least
// kValidatorReach of them unless the file ends sooner). Asked only where one
// of the row's signatures stands.
using ValidatorFn = bool (*)(const uint8_t* p, int32_t avail);
constexpr int32_t kValidatorReach = 64 * 1024 + 16;

// Bytes at a fixed place from the archive's start; '?' in them stands for
// any byte. Written as a string literal, whose every byte counts (a zero
// inside or at the end too).
struct Signature {
  static constexpr char kAnyByte = '?';
  constexpr Signature() = default;
  template <size_t N>
  constexpr Signature(int at, const char (&bytes)[N]) : At(at), Bytes(bytes, N - 1) {}
  int At = 0;
  std::string_view Bytes;  // empty: no signature (the end of a row's list)
};

// The bytes a claim looks at: every signature ends within them (ZOO's tag
// at 20 is the farthest). The detection delivers at least
// kLeastSignatureBytes of them and zero behind those, so a signature's bytes
// beyond that count are fixed and not zero: zeros behind a short file never
// complete one.
constexpr int32_t kSignatureReach = 24;
constexpr int32_t kLeastSignatureBytes = 10;
// A signature that fixes fewer bytes stands at the start of many a file
// that is no archive: it claims a file only where the row's validator
// accepts the bytes, so that such files are not taken for broken archives.
constexpr size_t kStrongSignatureBytes = 2;
constexpr size_t kMaxSignatures = 4;

// One archive format. The rows are asked in order and the first row one of
// whose signatures stands whole where the archive begins claims the file;
// a test checks that no row's signature is covered by an earlier row's, so
// that every row can be reached.
struct ArchiveFormat {
  const char* Name;  // lower case, unique: fuzz/scan_<Name>_fuzzer.cpp fuzzes the row's scanner
  const char* Tag;   // the report's name for it; rows of one family may share it
  Signature Signatures[kMaxSignatures];
  const char* Extensions;  // ".XYZ" each, upper case, back to back: an empty file so named is a suspect
  ScannerFn Scan;
  LocatorFn Locate;      // nullptr: the format is only found by its signature
  ValidatorFn Validate;  // nullptr: not searched for behind a program
};

// In the order the signatures are tested.
extern const ArchiveFormat kArchiveFormats[];
extern const size_t kArchiveFormatCount;

enum class Claim { None, Matched, Refused };

// Whether `signature` stands whole in the bytes at `start`, of which `avail`
// may be looked at.
bool SignatureMatches(const Signature& signature, const uint8_t* start, size_t avail);

// Whether the signature fixes fewer than kStrongSignatureBytes bytes.
bool IsWeakSignature(const Signature& signature);

// Whether one of the row's signatures stands at `start`.
bool RowMatches(const ArchiveFormat& format, const uint8_t* start, size_t avail);

// The first row one of whose signatures stands whole in the bytes at
// `start` (at least kSignatureReach of them, `avail` of them the file's;
// zero behind), a weak signature only with its validator's consent:
// `Matched` sets `format`, else `None`. (`Refused` is the handler's: a
// program whose start is unknown.)
Claim ClaimBySignature(const uint8_t* start, int32_t avail, const ArchiveFormat*& format);

// The row of this name, or nullptr.
const ArchiveFormat* FormatByName(const char* name);

// Each tag once, in the table's order, joined by `separator`.
std::string FormatTagList(const char* separator);

// The rows' extensions back to back, in the table's order.
std::string FormatExtensionList();

}  // namespace dv
