#include "formats/sfx_detection.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "formats/little_endian.h"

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

enum class Behind { Found, Unknown, ReadFailed };

// Where the archive behind a DOS executable begins, with the buffer holding
// the file's first block. `Unknown`: the headers name no start (a Windows
// program, or a header that is cut or points nowhere).
Behind ArchiveBehindProgram(ScanContext& ctx, ByteFile& archive, int64_t& start) {
  const uint8_t* const b = ctx.Buffer;
  if (ctx.Scan.BytesRead > kLzhProbeLimit && Holds(b + kLzhStubMethod, "-lh") && b[kLzhStubMethod + 4] == '-') {
    start = kLzhInStub;
    return Behind::Found;
  }
  uint16_t relocation = Word(b + kOffRelocation);
  if (HasCompressorMark(b)) {
    ctx.Scan.SfxMarker = true;
    relocation = 0;  // packed or archiver stubs are plain DOS programs
  }
  const int64_t imageLength = ImageLength(b);
  if (relocation < kNewStyleRelocation) {
    start = imageLength;
    return Behind::Found;
  }
  if (!ReadBlockAt(ctx, archive, Long(b + kOffNewHeader))) return Behind::ReadFailed;
  if (ctx.Scan.BytesRead < 2) return Behind::Unknown;
  if (Holds(b, "LE") || Holds(b, "LX")) {
    // A header cut before the name table's fields tells nothing.
    if (ctx.Scan.BytesRead < kLinearHeaderNeeds) return Behind::Unknown;
    start = static_cast<int64_t>(Long(b + kOffNameTable)) + Long(b + kOffNameTableLength);
    return Behind::Found;
  }
  if (Holds(b, "NE")) {
    start = imageLength;
    return Behind::Found;
  }
  return Behind::Unknown;  // PE and every other new-style program
}

// Programs whose first bytes say so; a DOS .COM program is known only by
// its name.
bool BeginsAsProgram(const uint8_t* b, int32_t count) {
  return (count >= 4 && Holds(b, "\x7F" "ELF")) || (count >= 2 && Holds(b, "#!"));
}

}  // namespace

bool DetectSfx(ByteFile& archive, ScanContext& ctx, int64_t& startOffset) {
  ArchiveScan& scan = ctx.Scan;
  scan.SelfExtracting = false;
  scan.SfxMarker = false;
  scan.ProgramPrefix = false;
  scan.StartUnknown = false;
  startOffset = 0;
  const bool fromStart = archive.Position() == 0;
  scan.BytesRead = archive.Read(ctx.Buffer, kReadBufferSize);
  if (archive.TakeError() != 0 || scan.BytesRead < kLeastFirstRead) return false;
  int64_t start = 0;
  if (Holds(ctx.Buffer, "MZ") || Holds(ctx.Buffer, "ZM")) {
    scan.SelfExtracting = true;
    scan.ProgramPrefix = true;
    switch (ArchiveBehindProgram(ctx, archive, start)) {
      case Behind::ReadFailed:
        return false;
      case Behind::Unknown:
        scan.StartUnknown = true;
        break;
      case Behind::Found:
        // No program these headers describe reaches past 2 GiB: such a start
        // cannot be right.
        if (start > std::numeric_limits<int32_t>::max()) scan.StartUnknown = true;
        break;
    }
    if (scan.StartUnknown) start = 0;
  } else {
    scan.ProgramPrefix = ctx.NamedAsComProgram || BeginsAsProgram(ctx.Buffer, scan.BytesRead);
  }
  startOffset = start;
  // A plain file's block is already in the buffer, from the same offset,
  // and the file stands behind it.
  if (start != 0 || scan.SelfExtracting || !fromStart) {
    if (!ReadBlockAt(ctx, archive, start)) return false;
  }
  return scan.BytesRead >= kLeastArchiveBytes;
}

}  // namespace dv
