#include "formats/sfx_detection.h"

#include <cstdint>
#include <cstring>

#include "formats/arj_header.h"
#include "formats/little_endian.h"
#include "formats/member_steps.h"

namespace dv {

namespace {

constexpr int32_t kLeastFirstRead = 20;
constexpr int32_t kLeastArchiveBytes = 10;
constexpr int32_t kLzhProbeLimit = 1312;  // more than this must be read for the probe below
constexpr int32_t kLzhInStub = 1295;      // where that archive then begins
constexpr int32_t kLzhStubMethod = kLzhInStub + 2;  // "-lh", the method digit, then '-'
// The DOS program header.
constexpr int kOffLastPageBytes = 2, kOffPages = 4, kOffRelocation = 24, kOffNewHeader = 60;
constexpr int kOffCompressorMark = 28, kOffPkliteMark = 30;
// The linear (LE, LX) header: the non-resident name table's offset and length.
constexpr int kOffNameTable = 136, kOffNameTableLength = 140;
constexpr uint16_t kNewStyleRelocation = 64;
constexpr int32_t kLinearHeaderNeeds = 144;  // through the name table's length at 140
constexpr int32_t kArjLeastBlock = 500;
constexpr int32_t kArjHeaderReach = 100;  // a header id needs this many bytes behind it
constexpr int32_t kArjBlockStep = 7680;

bool Holds(const uint8_t* at, const char* text) { return std::memcmp(at, text, std::strlen(text)) == 0; }

// Moves to `offset` and fills the buffer from there; false on any error.
bool ReadBlockAt(ScanContext& ctx, ByteFile& archive, int64_t offset) {
  archive.Seek(offset);
  ctx.Scan.BytesRead = archive.Read(ctx.Buffer, kReadBufferSize);
  return archive.TakeError() == 0;
}

// The DOS load image: full pages plus the bytes of the last one. The page
// count less one is taken as 16 bits, so a count of 0 reaches far.
int64_t ImageLength(const uint8_t* header) {
  const uint16_t lastPageBytes = Word(header + kOffLastPageBytes);
  const uint16_t pages = Word(header + kOffPages);
  if (lastPageBytes == 0) return static_cast<int64_t>(pages) * 512;
  return static_cast<int64_t>(static_cast<uint16_t>(pages - 1)) * 512 + lastPageBytes;
}

bool HasCompressorMark(const uint8_t* header) {
  const uint8_t* mark = header + kOffCompressorMark;
  return Holds(mark, "RJSX") || Holds(mark, "LZ09") || Holds(mark, "LZ91") ||
         Holds(header + kOffPkliteMark, "PKLITE");
}

// Where the archive behind a DOS executable begins, with the buffer holding
// the file's first block. False: the file is not to be examined.
bool ArchiveBehindProgram(ScanContext& ctx, ByteFile& archive, int64_t& start) {
  const uint8_t* const b = ctx.Buffer;
  if (ctx.Scan.BytesRead > kLzhProbeLimit && Holds(b + kLzhStubMethod, "-lh") && b[kLzhStubMethod + 4] == '-') {
    start = kLzhInStub;
    return true;
  }
  uint16_t relocation = Word(b + kOffRelocation);
  if (HasCompressorMark(b)) {
    ctx.Scan.SfxMarker = true;
    relocation = 0;  // packed or archiver stubs are plain DOS programs
  }
  const int64_t imageLength = ImageLength(b);
  if (relocation < kNewStyleRelocation) {
    start = imageLength;
    return true;
  }
  if (!ReadBlockAt(ctx, archive, Long(b + kOffNewHeader)) || ctx.Scan.BytesRead < 2) return false;
  if (Holds(b, "LE") || Holds(b, "LX")) {
    // A header cut before the name table's fields tells nothing.
    if (ctx.Scan.BytesRead < kLinearHeaderNeeds) return false;
    start = static_cast<int64_t>(Long(b + kOffNameTable)) + Long(b + kOffNameTableLength);
    return true;
  }
  if (Holds(b, "NE")) {
    start = imageLength;
    return true;
  }
  return false;  // PE and every other new-style program
}

}  // namespace

bool DetectSfx(ByteFile& archive, ScanContext& ctx, int64_t& startOffset) {
  ArchiveScan& scan = ctx.Scan;
  scan.SelfExtracting = false;
  scan.SfxMarker = false;
  startOffset = 0;
  const bool fromStart = archive.Position() == 0;
  scan.BytesRead = archive.Read(ctx.Buffer, kReadBufferSize);
  if (archive.TakeError() != 0 || scan.BytesRead < kLeastFirstRead) return false;
  int64_t start = 0;
  if (Holds(ctx.Buffer, "MZ") || Holds(ctx.Buffer, "ZM")) {
    scan.SelfExtracting = true;
    if (!ArchiveBehindProgram(ctx, archive, start)) return false;
    if (start > INT32_MAX) return false;  // no file this program handles is that long
  }
  startOffset = start;
  // A plain file's block is already in the buffer, from the same offset,
  // and the file stands behind it.
  if (start != 0 || scan.SelfExtracting || !fromStart) {
    if (!ReadBlockAt(ctx, archive, start)) return false;
  }
  return scan.BytesRead >= kLeastArchiveBytes;
}

bool FindArjHeader(ByteFile& archive, ScanContext& ctx, int64_t& startOffset) {
  for (int64_t base = 0; base <= INT32_MAX; base += kArjBlockStep) {
    if (!ReadBlockAt(ctx, archive, base) || ctx.Scan.BytesRead < kArjLeastBlock) return false;
    for (int32_t i = 0; i <= ctx.Scan.BytesRead - kArjHeaderReach; ++i) {
      const uint8_t* h = ctx.Buffer + i;
      if (IsArjHeaderId(h) && h[kArjOffFileType] <= kArjTypeText && IsPlausibleDate(ctx, ArjModifiedDate(h)) &&
          base + i <= INT32_MAX) {
        startOffset = base + i;
        return true;
      }
    }
    if (!ctx.Scan.SfxMarker) return false;
  }
  return false;
}

}  // namespace dv
