#include "formats/sfx_detection.h"

#include <cstdint>
#include <cstring>

#include "archive/archive_scan.h"
#include "archive/member.h"
#include "formats/arj_header.h"
#include "formats/little_endian.h"

namespace dv {

namespace {

constexpr int32_t kLeastFirstRead = 20;
constexpr int32_t kLeastArchiveBytes = 10;
constexpr int32_t kLzhProbeLimit = 1312;  // more than this must be read for the probe below
constexpr int32_t kLzhInStub = 1295;      // where that archive then begins
constexpr uint16_t kNewStyleRelocation = 64;
constexpr int32_t kLinearHeaderNeeds = 144;  // through the name table's length at 140
constexpr int32_t kArjLeastBlock = 500;
constexpr int32_t kArjHeaderReach = 100;  // a header id needs this many bytes behind it
constexpr int32_t kArjBlockStep = 7680;

bool Holds(const uint8_t* at, const char* text) { return std::memcmp(at, text, std::strlen(text)) == 0; }

// Moves to `offset` and fills ReadBuffer from there; false on any error.
bool ReadBlockAt(ByteFile& archive, int64_t offset) {
  archive.Seek(offset);
  Scan.BytesRead = archive.Read(ReadBuffer, kReadBufferSize);
  return archive.TakeError() == 0;
}

// The DOS load image: full pages plus the bytes of the last one. The page
// count less one is taken as 16 bits, so a count of 0 reaches far.
int64_t ImageLength(const uint8_t* header) {
  const uint16_t lastPageBytes = Word(header + 2);
  const uint16_t pages = Word(header + 4);
  if (lastPageBytes == 0) return static_cast<int64_t>(pages) * 512;
  return static_cast<int64_t>(static_cast<uint16_t>(pages - 1)) * 512 + lastPageBytes;
}

bool HasCompressorMark(const uint8_t* header) {
  return Holds(header + 28, "RJSX") || Holds(header + 28, "LZ09") || Holds(header + 28, "LZ91") ||
         Holds(header + 30, "PKLITE");
}

// Where the archive behind a DOS executable begins, with ReadBuffer holding
// the file's first block. False: the file is not to be examined.
bool ArchiveBehindProgram(ByteFile& archive, int64_t& start) {
  if (Scan.BytesRead > kLzhProbeLimit && Holds(ReadBuffer + 1297, "-lh") && ReadBuffer[1301] == '-') {
    start = kLzhInStub;
    return true;
  }
  uint16_t relocation = Word(ReadBuffer + 24);
  if (HasCompressorMark(ReadBuffer)) {
    Scan.SfxMarker = true;
    relocation = 0;  // packed or archiver stubs are plain DOS programs
  }
  const int64_t imageLength = ImageLength(ReadBuffer);
  if (relocation < kNewStyleRelocation) {
    start = imageLength;
    return true;
  }
  if (!ReadBlockAt(archive, Long(ReadBuffer + 60)) || Scan.BytesRead < 2) return false;
  if (Holds(ReadBuffer, "LE") || Holds(ReadBuffer, "LX")) {
    // A header cut before the name table's fields tells nothing.
    if (Scan.BytesRead < kLinearHeaderNeeds) return false;
    start = static_cast<int64_t>(Long(ReadBuffer + 136)) + Long(ReadBuffer + 140);
    return true;
  }
  if (Holds(ReadBuffer, "NE")) {
    start = imageLength;
    return true;
  }
  return false;  // PE and every other new-style program
}

}  // namespace

bool DetectSfx(ByteFile& archive, int32_t& startOffset) {
  Scan.SelfExtracting = false;
  Scan.SfxMarker = false;
  startOffset = 0;
  const bool fromStart = archive.Position() == 0;
  Scan.BytesRead = archive.Read(ReadBuffer, kReadBufferSize);
  if (archive.TakeError() != 0 || Scan.BytesRead < kLeastFirstRead) return false;
  int64_t start = 0;
  if (Holds(ReadBuffer, "MZ") || Holds(ReadBuffer, "ZM")) {
    Scan.SelfExtracting = true;
    if (!ArchiveBehindProgram(archive, start)) return false;
    if (start > INT32_MAX) return false;  // no file this program handles is that long
  }
  startOffset = static_cast<int32_t>(start);
  // A plain file's block is already in the buffer, from the same offset,
  // and the file stands behind it.
  if (start != 0 || Scan.SelfExtracting || !fromStart) {
    if (!ReadBlockAt(archive, start)) return false;
  }
  return Scan.BytesRead >= kLeastArchiveBytes;
}

bool FindArjHeader(ByteFile& archive, int32_t& startOffset) {
  for (int64_t base = 0; base <= INT32_MAX; base += kArjBlockStep) {
    if (!ReadBlockAt(archive, base) || Scan.BytesRead < kArjLeastBlock) return false;
    for (int32_t i = 0; i <= Scan.BytesRead - kArjHeaderReach; ++i) {
      const uint8_t* h = ReadBuffer + i;
      if (h[0] == 0x60 && h[1] == 0xEA && h[10] <= 1 && IsPlausibleDate(ArjModifiedDate(h)) &&
          base + i <= INT32_MAX) {
        startOffset = static_cast<int32_t>(base + i);
        return true;
      }
    }
    if (!Scan.SfxMarker) return false;
  }
  return false;
}

}  // namespace dv
