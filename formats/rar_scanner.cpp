#include "formats/rar_scanner.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "formats/held_header.h"
#include "formats/little_endian.h"
#include "formats/member_steps.h"
#include "formats/rar_unicode_name.h"
#include "support/codepage.h"
#include "support/platform.h"
#include "support/text.h"
#include "support/crc32.h"

namespace dv {

namespace {

constexpr uint8_t kBlockMarker = 0x72;
constexpr uint8_t kBlockFile = 0x74;
constexpr uint8_t kBlockOldLast = 0x78;  // the last type of the 1.5 to 2.x format
constexpr uint8_t kBlockService = 0x7A;  // 0x79 and 0x7A: the sub-blocks of 2.9 and later
constexpr uint8_t kBlockEnd = 0x7B;
constexpr uint16_t kFlagLarge = 0x0100;    // file and service headers: 64-bit sizes
constexpr uint16_t kFlagUnicode = 0x0200;  // file headers: a Unicode name
constexpr uint16_t kFlagAddedSize = 0x8000;
constexpr uint8_t kHostUnix = 3;
constexpr size_t kNameLimit = 70;
// RAR 5 shares the first six bytes; its blocks are another format, walked
// with the old table until it has a scanner of its own.
constexpr uint8_t kRar5Signature[8] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00};

// Offsets inside a block; all but a Unicode or Unix name's lie below
// 40 + kNameLimit, far inside the bytes a block read keeps.
constexpr int kOffType = 2, kOffFlags = 3, kOffHeaderSize = 5, kOffAddedSize = 7;
constexpr int kOffHost = 15, kOffDate = 20, kOffNameSize = 26, kOffAttr = 28, kOffName = 32;
constexpr int kOffHighPacked = 32, kOffLargeName = 40;

// How the walk reads the blocks of one archive.
struct Reading {
  bool Rar5 = false;  // the old table, no date test, no 2.9 fields
};

// The member's name, in 850. Names with the Unicode flag, and names from a
// Unix host that are UTF-8, are decoded from the whole field as far as it
// lies in the header and was read; any other name is its first bytes as
// stored (DOS and Windows hosts write the OEM code page).
void MakeRarName(HeldHeader& header, const Reading& reading, std::string& name) {
  const uint8_t* const block = header.Bytes();
  const uint16_t flags = Word(block + kOffFlags);
  const bool newer = !reading.Rar5;
  const int32_t at = newer && (flags & kFlagLarge) ? kOffLargeName : kOffName;
  const size_t stored = Word(block + kOffNameSize);
  if (newer && ((flags & kFlagUnicode) || block[kOffHost] == kHostUnix)) {
    const int64_t end = std::min<int64_t>({at + static_cast<int64_t>(stored), Word(block + kOffHeaderSize),
                                           header.Got()});
    if (end > at && header.Hold(end)) {
      const uint8_t* const field = header.Bytes() + at;
      const size_t size = static_cast<size_t>(end - at);
      if (flags & kFlagUnicode) {
        name = RarUnicodeName(field, size);
      } else {
        name.assign(reinterpret_cast<const char*>(field), size);
        if (IsMultiByteUtf8(name)) name = Cp850FromUtf8(name);
      }
      if (name.size() > kNameLimit) name.resize(kNameLimit);
      return;
    }
  }
  name.assign(reinterpret_cast<const char*>(block + at), std::min(stored, kNameLimit));
}

// Unix archivers store a file mode in the attribute field; its low byte read
// as DOS bits would turn ordinary files into directories or volume labels.
// `name` is the scan's own buffer, kept from member to member.
void FileHeaderStep(ScanContext& ctx, HeldHeader& header, const Reading& reading, std::string& name,
                    PackedDateTime& newest) {
  const uint8_t* const block = header.Bytes();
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
  // A member dated outside the window is passed over, as in every format.
  if (!reading.Rar5 && !IsPlausibleDate(ctx, date)) return;
  // Most members of a big archive are neither listed nor the newest so far.
  if (NameIsLookedAt(ctx, date, newest, false))
    MakeRarName(header, reading, name);
  else
    name.clear();
  // The member line has no blank between name and date. A part continued
  // from the previous volume counts like a whole member.
  if (ctx.Rules.Verbose) ctx.Out->WriteLine(PadUpper(name, 30) + FormatDateTime(date));
  if (IsIgnored(ctx, name)) return;
  CountMember(ctx, name, date, newest);
}

// The types skipped by their size.
bool IsSkipped(uint8_t type, const Reading& reading) {
  return type >= kBlockMarker && type <= (reading.Rar5 ? kBlockOldLast : kBlockService);
}

}  // namespace

PackedDateTime ScanRar(ByteFile& archive, ScanContext& ctx, int64_t startOffset, int64_t fileSize) {
  uint8_t* const block = ctx.Buffer;
  PackedDateTime newest = 0;
  std::string name;
  Reading reading;
  bool first = true;
  int64_t next = startOffset;
  archive.Seek(startOffset);
  if (archive.TakeError() != 0) return 0;
  while (!archive.AtEnd()) {
    // No count check for the fixed fields: a header cut by the end of the
    // file reads as zero behind its bytes. A name beyond the first bytes is
    // read on when a step looks at it.
    HeldHeader header(archive, block, kReadBufferSize, next, fileSize);
    const int32_t got = header.Got();
    if (archive.TakeError() != 0) break;  // also an error of the last move
    if (first) {
      reading.Rar5 = got >= 8 && std::memcmp(block, kRar5Signature, sizeof kRar5Signature) == 0;
      first = false;
    }
    const int64_t current = next;
    const uint8_t type = block[kOffType];
    const uint16_t flags = Word(block + kOffFlags);
    // Sizes are unsigned: a block always lies ahead. The added size of a
    // member over 4 GiB has a high half; one beyond 2^63 bytes lies past any
    // file.
    uint64_t size = Word(block + kOffHeaderSize);
    bool pastEnd = false;
    if (flags & kFlagAddedSize) {
      size += Long(block + kOffAddedSize);
      if (!reading.Rar5 && (type == kBlockFile || type == kBlockService) && (flags & kFlagLarge)) {
        const uint64_t high = Long(block + kOffHighPacked);
        if (high >= 0x80000000u)
          pastEnd = true;
        else
          size += high << 32;
      }
    }
    // A block of size 0 would be read for ever.
    if (size == 0) {
      ctx.Scan.FormatError = true;
      break;
    }
    pastEnd = pastEnd || current > fileSize || size > static_cast<uint64_t>(fileSize - current);
    if (!pastEnd) next = current + static_cast<int64_t>(size);
    bool ended = false;
    if (type == kBlockFile) {
      FileHeaderStep(ctx, header, reading, name, newest);
    } else if (type == kBlockEnd && !reading.Rar5) {
      break;  // the regular end: what follows is no part of the archive
    } else if (!IsSkipped(type, reading)) {
      ctx.Scan.FormatError = true;
      ctx.Out->WriteLine("RAR : unknown BlockType : " + HexByte(type));
      ended = true;
    }
    if (pastEnd) {
      ctx.Scan.FormatError = true;
      break;
    }
    if (ended) break;
    archive.Seek(next);
  }
  return newest;
}

namespace {

// The marker block of 1.5 to 4.x, then the main header.
constexpr char kRarMarker[] = "Rar!\x1A\x07\x00";
constexpr int32_t kRarMarkerSize = 7;
constexpr uint8_t kRarMainType = 0x73;
constexpr int32_t kRarMainSize = 13;
constexpr uint16_t kRarMainComment = 0x0002;  // the header's check value then covers its first 13 bytes

}  // namespace

bool IsRarStart(const uint8_t* p, int32_t avail) {
  if (avail < kRarMarkerSize + kRarMainSize || std::memcmp(p, kRarMarker, kRarMarkerSize) != 0) return false;
  const uint8_t* main = p + kRarMarkerSize;
  const uint16_t size = Word(main + kOffHeaderSize);
  if (main[kOffType] != kRarMainType || size < kRarMainSize) return false;
  const uint16_t check = Word(main);
  if (size <= avail - kRarMarkerSize && static_cast<uint16_t>(Crc32(main + 2, size - 2u)) == check) return true;
  return (Word(main + kOffFlags) & kRarMainComment) &&
         static_cast<uint16_t>(Crc32(main + 2, kRarMainSize - 2)) == check;
}

}  // namespace dv
