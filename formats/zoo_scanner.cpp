#include "formats/zoo_scanner.h"

#include <cstdint>
#include <string>

#include "formats/little_endian.h"
#include "formats/member_steps.h"
#include "support/local_time.h"
#include "support/platform.h"

namespace dv {

namespace {

constexpr uint32_t kTag = 0xFDC4A7DC;
constexpr int kOffHeaderTag = 20, kOffFirst = 24, kOffMinusFirst = 28;
constexpr int32_t kArchiveHeaderSize = 34;  // through the version bytes

// Directory entry.
constexpr int kOffType = 4, kOffNext = 6, kOffData = 10, kOffDate = 14, kOffTime = 16, kOffPacked = 24,
              kOffDeleted = 30, kOffShortName = 38, kOffVarLength = 51, kOffZone = 53, kOffVar = 56;
constexpr int32_t kShortNameField = 13;
constexpr int32_t kType1Size = 51;  // through the short name
constexpr int32_t kType2Size = 56;  // and the variable part's length, zone and CRC
// The variable part: long-name length, folder length, then both names.
constexpr int32_t kVarNamesAt = 2;
constexpr int32_t kEntryRead = kType2Size + kVarNamesAt + 2 * 255;
constexpr uint8_t kType1 = 1, kType2 = 2;
// The zone in quarter hours west of UTC; this value says none was kept.
constexpr int8_t kZoneUnknown = 127;
constexpr int kZoneLimit = 14 * 4;

std::string Text(const uint8_t* p, int32_t size) {
  int32_t used = 0;
  while (used < size && p[used] != 0) ++used;
  return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(used));
}

// The entry's local DOS date, moved into the zone of the run when the entry
// says in which zone it was written.
PackedDateTime EntryDate(const uint8_t* entry) {
  const PackedDateTime dos =
      static_cast<PackedDateTime>(static_cast<uint32_t>(Word(entry + kOffDate)) << 16 | Word(entry + kOffTime));
  if (entry[kOffType] != kType2) return dos;
  const int zone = static_cast<int8_t>(entry[kOffZone]);
  if (zone == kZoneUnknown || zone < -kZoneLimit || zone > kZoneLimit || !IsCalendarMoment(dos)) return dos;
  const DateTimeParts p = UnpackDateTime(dos);
  const int64_t writerClock = DaysFromCivil(p.Year, p.Month, p.Day) * 86400 + p.Hour * 3600 + p.Min * 60 + p.Sec;
  return PackedFromUnixTime(writerClock + static_cast<int64_t>(zone) * 15 * 60);
}

// Folder, '/' and the long name (else the short one), as the entry holds them.
std::string EntryName(const uint8_t* entry, int32_t got) {
  std::string name = Text(entry + kOffShortName, kShortNameField);
  if (entry[kOffType] != kType2 || got < kType2Size) return name;
  const int32_t var = Word(entry + kOffVarLength);
  if (var < kVarNamesAt || got < kOffVar + kVarNamesAt) return name;
  const int32_t longLength = entry[kOffVar], folderLength = entry[kOffVar + 1];
  const uint8_t* at = entry + kOffVar + kVarNamesAt;
  if (longLength > 0 && kVarNamesAt + longLength <= var && kOffVar + kVarNamesAt + longLength <= got)
    name = Text(at, longLength);
  if (folderLength > 0 && kVarNamesAt + longLength + folderLength <= var &&
      kOffVar + kVarNamesAt + longLength + folderLength <= got) {
    std::string folder = Text(at + longLength, folderLength);
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
    name = folder + name;
  }
  return name;
}

bool TagAt(ByteFile& archive, uint8_t* buffer, int64_t at) {
  archive.Seek(at);
  return archive.Read(buffer, 4) == 4 && archive.TakeError() == 0 && Long(buffer) == kTag;
}

}  // namespace

PackedDateTime ScanZoo(ByteFile& archive, ScanContext& ctx, int64_t startOffset, int64_t fileSize) {
  uint8_t* const entry = ctx.Buffer;
  archive.Seek(startOffset);
  const int32_t headerGot = archive.Read(entry, kArchiveHeaderSize);
  if (archive.TakeError() != 0) return 0;
  if (headerGot < kArchiveHeaderSize || Long(entry + kOffHeaderTag) != kTag) {
    ctx.Scan.FormatError = true;
    return 0;
  }
  const int64_t first = Long(entry + kOffFirst);
  // Behind a program the positions count from the archive's start, unless
  // the program's writer made them count from the file's.
  int64_t base = startOffset;
  if (startOffset > 0 && !TagAt(archive, entry, startOffset + first) && TagAt(archive, entry, first)) base = 0;
  PackedDateTime newest = 0;
  int64_t at = base + first;
  int64_t previous = startOffset;  // the chain begins behind the archive header
  for (;;) {
    // Each entry lies beyond the one before: the walk ends.
    if (at <= previous || at >= fileSize) {
      ctx.Scan.FormatError = true;
      break;
    }
    archive.Seek(at);
    const int32_t got = archive.Read(entry, kEntryRead);
    if (archive.TakeError() != 0) break;
    if (got < kOffNext + 4 || Long(entry) != kTag) {
      ctx.Scan.FormatError = true;
      break;
    }
    const int64_t next = Long(entry + kOffNext);
    const uint8_t type = entry[kOffType];
    // Every entry is whole, the trailer too: a cut one is a cut archive.
    if (got < (type == kType2 ? kType2Size : kType1Size)) {
      ctx.Scan.FormatError = true;
      break;
    }
    if (next == 0) break;  // the trailer: the regular end
    if (type != kType1 && type != kType2) {
      ctx.Scan.FormatError = true;
      break;
    }
    if (entry[kOffDeleted] != 1) {
      const PackedDateTime date = EntryDate(entry);
      if (IsPlausibleDate(ctx, date)) {
        const std::string name = NameIsLookedAt(ctx, date, newest, false) ? EntryName(entry, got) : std::string();
        ListMember(ctx, name, date);
        if (!IsIgnored(ctx, name)) CountMember(ctx, name, date, newest);
      }
    }
    if (base + static_cast<int64_t>(Long(entry + kOffData)) + Long(entry + kOffPacked) > fileSize) {
      ctx.Scan.FormatError = true;  // the member's data run past the file
      break;
    }
    previous = at;
    at = base + next;
  }
  return newest;
}

bool IsZooStart(const uint8_t* p, int32_t avail) {
  if (avail < kArchiveHeaderSize || Long(p + kOffHeaderTag) != kTag) return false;
  const uint32_t first = Long(p + kOffFirst);
  return first >= kArchiveHeaderSize && static_cast<uint32_t>(first + Long(p + kOffMinusFirst)) == 0;
}

}  // namespace dv
