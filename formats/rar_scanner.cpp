#include "formats/rar_scanner.h"

#include <cstdint>
#include <string>

#include "app/settings.h"
#include "archive/archive_scan.h"
#include "archive/member.h"
#include "formats/little_endian.h"
#include "support/platform.h"
#include "support/text.h"

namespace dv {

namespace {

constexpr uint8_t kBlockMarker = 0x72;
constexpr uint8_t kBlockFile = 0x74;
constexpr uint8_t kBlockLastSkipped = 0x78;
constexpr uint16_t kFlagAddedSize = 0x8000;
constexpr uint8_t kHostUnix = 3;
constexpr size_t kNameLimit = 70;

// Offsets inside a block; all lie below 32 + kNameLimit, far inside ReadBuffer.
constexpr int kOffType = 2, kOffFlags = 3, kOffHeaderSize = 5, kOffAddedSize = 7;
constexpr int kOffHost = 15, kOffDate = 20, kOffNameSize = 26, kOffAttr = 28, kOffName = 32;

// Unix archivers store a file mode in the attribute field; its low byte read
// as DOS bits would turn ordinary files into directories or volume labels.
void FileHeaderStep(PackedDateTime& newest) {
  const uint32_t attr = Long(ReadBuffer + kOffAttr);
  if (ReadBuffer[kOffHost] == kHostUnix) {
    if ((attr & 0xF000) == 0x4000) {
      CountDirectory();
      return;
    }
  } else if (attr & (kAttrVolume | kAttrDirectory)) {
    if (attr & kAttrDirectory) CountDirectory();
    return;
  }
  size_t nameSize = Word(ReadBuffer + kOffNameSize);
  if (nameSize > kNameLimit) nameSize = kNameLimit;
  std::string name(reinterpret_cast<const char*>(ReadBuffer + kOffName), nameSize);
  const PackedDateTime date = static_cast<PackedDateTime>(Long(ReadBuffer + kOffDate));
  // No date test here: every file member counts, whatever its date.
  if (Config.Verbose) WriteLine(PadUpper(name, 30) + FormatDateTime(date));
  if (IsIgnored(name)) return;
  CountMember(name, date, newest);
}

}  // namespace

PackedDateTime ScanRar(ByteFile& archive, int32_t startOffset, int64_t fileSize) {
  PackedDateTime newest = 0;
  int64_t next = startOffset;
  archive.Seek(startOffset);
  if (archive.TakeError() != 0) return 0;
  while (!archive.AtEnd()) {
    // Neither the count nor a cleared buffer: a header cut by the end of the
    // file is read over whatever the buffer held before. Every offset used
    // lies inside the bytes kept.
    archive.ReadKeeping(ReadBuffer, kReadBufferSize, kReadBufferKept);
    if (archive.TakeError() != 0) break;  // also an error of the last move
    const int64_t current = next;
    next += Word(ReadBuffer + kOffHeaderSize);
    if (Word(ReadBuffer + kOffFlags) & kFlagAddedSize) next += static_cast<int32_t>(Long(ReadBuffer + kOffAddedSize));
    // A walk that stands still or wraps the 32-bit positions would read the
    // same blocks for ever.
    if (next <= current || next > INT32_MAX) {
      Scan.FormatError = true;
      break;
    }
    const uint8_t type = ReadBuffer[kOffType];
    bool ended = false;
    if (type == kBlockFile) {
      FileHeaderStep(newest);
    } else if (type < kBlockMarker || type > kBlockLastSkipped) {
      Scan.FormatError = true;
      WriteLine("RAR : unknown BlockType : " + HexByte(type));
      ended = true;
    }
    if (next > fileSize) {
      Scan.FormatError = true;
      break;
    }
    if (ended) break;
    archive.Seek(next);
  }
  return newest;
}

}  // namespace dv
