#include "formats/rar_scanner.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "formats/little_endian.h"
#include "formats/member_steps.h"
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

// Offsets inside a block; all lie below 32 + kNameLimit, far inside the buffer.
constexpr int kOffType = 2, kOffFlags = 3, kOffHeaderSize = 5, kOffAddedSize = 7;
constexpr int kOffHost = 15, kOffDate = 20, kOffNameSize = 26, kOffAttr = 28, kOffName = 32;
constexpr int32_t kBlockBytesUsed = kOffName + static_cast<int32_t>(kNameLimit);

// Unix archivers store a file mode in the attribute field; its low byte read
// as DOS bits would turn ordinary files into directories or volume labels.
// `name` is the scan's own buffer, kept from member to member.
void FileHeaderStep(ScanContext& ctx, std::string& name, PackedDateTime& newest) {
  const uint8_t* const block = ctx.Buffer;
  const uint32_t attr = Long(block + kOffAttr);
  if (block[kOffHost] == kHostUnix) {
    if ((attr & 0xF000) == 0x4000) {
      CountDirectory(ctx);
      return;
    }
  } else if (attr & (kAttrVolume | kAttrDirectory)) {
    if (attr & kAttrDirectory) CountDirectory(ctx);
    return;
  }
  const PackedDateTime date = static_cast<PackedDateTime>(Long(block + kOffDate));
  // Most members of a big archive are neither listed nor the newest so far.
  if (NameIsLookedAt(ctx, date, newest, false)) {
    const size_t nameSize = std::min<size_t>(Word(block + kOffNameSize), kNameLimit);
    name.assign(reinterpret_cast<const char*>(block + kOffName), nameSize);
  } else {
    name.clear();
  }
  // No date test here: every file member counts, whatever its date. The
  // member line has no blank between name and date.
  if (ctx.Rules.Verbose) ctx.Out->WriteLine(PadUpper(name, 30) + FormatDateTime(date));
  if (IsIgnored(ctx, name)) return;
  CountMember(ctx, name, date, newest);
}

}  // namespace

PackedDateTime ScanRar(ByteFile& archive, ScanContext& ctx, int64_t startOffset, int64_t fileSize) {
  uint8_t* const block = ctx.Buffer;
  PackedDateTime newest = 0;
  std::string name;
  int64_t next = startOffset;
  archive.Seek(startOffset);
  if (archive.TakeError() != 0) return 0;
  while (!archive.AtEnd()) {
    // Only the bytes the walk looks at; a header cut by the end of the file
    // reads as zero behind them.
    archive.Read(block, kBlockBytesUsed);
    if (archive.TakeError() != 0) break;  // also an error of the last move
    const int64_t current = next;
    next += Word(block + kOffHeaderSize);
    if (Word(block + kOffFlags) & kFlagAddedSize) next += static_cast<int32_t>(Long(block + kOffAddedSize));
    // A walk that stands still or wraps the 32-bit positions would read the
    // same blocks for ever.
    if (next <= current || next > INT32_MAX) {
      ctx.Scan.FormatError = true;
      break;
    }
    const uint8_t type = block[kOffType];
    bool ended = false;
    if (type == kBlockFile) {
      FileHeaderStep(ctx, name, newest);
    } else if (type < kBlockMarker || type > kBlockLastSkipped) {
      ctx.Scan.FormatError = true;
      ctx.Out->WriteLine("RAR : unknown BlockType : " + HexByte(type));
      ended = true;
    }
    if (next > fileSize) {
      ctx.Scan.FormatError = true;
      break;
    }
    if (ended) break;
    archive.Seek(next);
  }
  return newest;
}

}  // namespace dv
