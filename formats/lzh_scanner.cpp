#include "formats/lzh_scanner.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "formats/held_header.h"
#include "formats/little_endian.h"
#include "formats/member_steps.h"
#include "support/platform.h"

namespace dv {

namespace {

constexpr size_t kNameLimit = 100;
constexpr int32_t kLevel1MinHeaderSize = 25;  // the header-size byte with an empty name
constexpr int32_t kLevel2BaseSize = 26;
constexpr int32_t kLevel3BaseSize = 32;
constexpr uint16_t kLevel3WordSize = 4;
constexpr uint8_t kExtFileName = 0x01;
constexpr uint8_t kExtDirName = 0x02;
constexpr uint8_t kExtUnixTime = 0x54;
constexpr uint8_t kPathSeparator = 0xFF;
// Level 0 from Unix: behind the CRC an area of 'U', 0, the Unix time, mode,
// user and group.
constexpr int32_t kUnixAreaSize = 12;
constexpr uint8_t kUnixArea = 'U';

constexpr int kOffHeaderSize = 0, kOffMethod = 2, kOffPacked = 7, kOffDate = 15, kOffLevel = 20;
constexpr int kOffNameLength = 21, kOffName = 22, kOffFirstExtSize = 24;
constexpr int kOffLevel3TotalSize = 24, kOffLevel3FirstExtSize = 28;

// A header of level 2 or above is recognised only in bytes this very read
// delivered, so neither a total size whose low byte is 0 nor stale buffer
// bytes behind a short read are mistaken for one.
bool IsLaterLevel(const uint8_t* header, int32_t got) {
  if (got < kLevel2BaseSize || header[kOffLevel] < 2) return false;
  return std::memcmp(header + kOffMethod, "-lh", 3) == 0 ||
         std::memcmp(header + kOffMethod, "-lz", 3) == 0;
}

// What the extended headers of levels 1 to 3 say of a member.
struct Extended {
  std::string File, Dir;
  bool HasFile = false;
  bool HasUnixTime = false;
  uint32_t UnixTime = 0;
};

uint64_t SizeField(const uint8_t* at, int width) { return width == 4 ? Long(at) : Word(at); }

// Extended headers, each [type][data][size of the next], the first one's
// size at `sizeAt`, sizes `width` bytes wide (4 at level 3). A chain that
// runs past the first `end` bytes of the header, or a size too small for a
// header, ends the collection; the member keeps what was gathered so far,
// and the walk goes on by the header's own sizes. Names only when asked.
void ReadExtended(HeldHeader& header, int64_t sizeAt, int width, int64_t end, bool names, Extended& ext) {
  if (sizeAt + width > end || !header.Hold(sizeAt + width)) return;
  uint64_t size = SizeField(header.Bytes() + sizeAt, width);
  int64_t at = sizeAt + width;
  while (size != 0) {
    if (size < static_cast<uint64_t>(width) + 1 || size > static_cast<uint64_t>(end - at) ||
        !header.Hold(at + static_cast<int64_t>(size)))
      break;
    const uint8_t* const bytes = header.Bytes() + at;
    const char* const data = reinterpret_cast<const char*>(bytes + 1);
    const size_t length = static_cast<size_t>(size) - 1 - static_cast<size_t>(width);
    if (bytes[0] == kExtFileName && names) {
      ext.File.assign(data, length);
      ext.HasFile = true;
    } else if (bytes[0] == kExtDirName && names) {
      ext.Dir.assign(data, length);
      for (char& c : ext.Dir)
        if (static_cast<uint8_t>(c) == kPathSeparator) c = '\\';
    } else if (bytes[0] == kExtUnixTime && length >= 4) {
      ext.HasUnixTime = true;
      ext.UnixTime = Long(bytes + 1);
    }
    at += static_cast<int64_t>(size);
    size = SizeField(header.Bytes() + at - width, width);
  }
}

// Folder and name joined by one separator. Some archivers store '/' rather
// than the separator byte; a directory entry (no name) ends in a separator
// as well.
void JoinName(std::string dir, const std::string& file, std::string& name) {
  if (dir.empty()) {
    name = file;
    return;
  }
  if (dir.back() != '\\' && dir.back() != '/') dir += '\\';
  name = dir + file;
}

void MemberStep(ScanContext& ctx, const std::string& name, PackedDateTime date, PackedDateTime& newest) {
  ListMember(ctx, name, date);  // every header is listed, before any test
  if (!IsPlausibleDate(ctx, date)) return;
  if (IsIgnored(ctx, name)) return;
  CountMember(ctx, name, date, newest);  // directory entries count as files
}

}  // namespace

PackedDateTime ScanLzh(ByteFile& archive, ScanContext& ctx, int64_t startOffset, int64_t fileSize) {
  uint8_t* const header = ctx.Buffer;
  PackedDateTime newest = 0;
  std::string name;  // kept from member to member, so that a name costs no allocation
  Extended ext;      // the same
  int64_t next = startOffset;
  archive.Seek(startOffset);
  if (archive.TakeError() != 0) return 0;
  while (!archive.AtEnd()) {
    // No count check for the base fields of levels 0 and 1: a header cut by
    // the end of the file reads as zero behind its bytes. What lies beyond
    // the first bytes (extended headers, a level-0 Unix area) is read on
    // when needed, and only from bytes a whole block read would deliver.
    const int64_t current = next;
    HeldHeader held(archive, header, kReadBufferSize, current, fileSize);
    const int32_t got = held.Got();
    if (archive.TakeError() != 0) break;  // also an error of the last move
    const bool later = IsLaterLevel(header, got);
    const uint8_t level = header[kOffLevel];
    if (later && level > 3) {
      ctx.Scan.FormatError = true;  // a layout not followed
      break;
    }
    if (!later && header[kOffHeaderSize] == 0) break;  // the regular end
    const int64_t packed = Long(header + kOffPacked);
    ext.File.clear();
    ext.Dir.clear();
    ext.HasFile = ext.HasUnixTime = false;
    PackedDateTime date;
    bool lookAt;
    if (later) {
      // Levels 2 and 3: a Unix time, and the names in the extended headers,
      // whose sizes are words at level 2 and longs at level 3.
      int64_t total;
      int width;
      int32_t firstSizeAt;
      if (level == 3) {
        total = got >= kLevel3BaseSize && Word(header) == kLevel3WordSize ? Long(header + kOffLevel3TotalSize) : 0;
        if (total < kLevel3BaseSize) {
          ctx.Scan.FormatError = true;
          break;
        }
        width = 4;
        firstSizeAt = kOffLevel3FirstExtSize;
      } else {
        total = Word(header + kOffHeaderSize);
        width = 2;
        firstSizeAt = kOffFirstExtSize;
      }
      next += total + packed;
      date = PackedFromUnixTime(static_cast<int64_t>(Long(header + kOffDate)));
      lookAt = NameIsLookedAt(ctx, date, newest, false);
      if (lookAt) {
        ReadExtended(held, firstSizeAt, width, std::min<int64_t>(total, got), true, ext);
        JoinName(ext.Dir, ext.File, name);
      }
    } else {
      const int32_t size = header[kOffHeaderSize];
      const size_t length = header[kOffNameLength];
      next += size + packed + 2;
      date = static_cast<PackedDateTime>(Long(header + kOffDate));
      // Level 1 keeps the folder, a long name and a Unix time in extended
      // headers behind the base header (its last word is the first size);
      // they lie inside the packed size. Level 0 from Unix keeps the Unix
      // time in an area behind the CRC. The exact time (UTC) counts over
      // the DOS field, as LHA's readers take it.
      const bool extended = level == 1 && size >= kLevel1MinHeaderSize + static_cast<int32_t>(length);
      const int64_t extendedEnd = std::min<int64_t>(size + 2 + packed, got);
      if (extended) {
        ReadExtended(held, size, 2, extendedEnd, false, ext);
      } else if (level == 0 && size >= kOffName + static_cast<int32_t>(length) + kUnixAreaSize) {
        const int32_t area = kOffFirstExtSize + static_cast<int32_t>(length);
        if (held.Hold(size + 2) && header[area] == kUnixArea && header[area + 1] == 0) {
          ext.HasUnixTime = true;
          ext.UnixTime = Long(header + area + 2);
        }
      }
      if (ext.HasUnixTime) date = PackedFromUnixTime(static_cast<int64_t>(ext.UnixTime));
      lookAt = NameIsLookedAt(ctx, date, newest, false);
      if (lookAt) {
        if (extended) ReadExtended(held, size, 2, extendedEnd, true, ext);
        if (ext.HasFile) {
          JoinName(ext.Dir, ext.File, name);
        } else {
          name.assign(reinterpret_cast<const char*>(header + kOffName), std::min(length, kNameLimit));
          if (!ext.Dir.empty()) JoinName(ext.Dir, std::string(name), name);
        }
      }
    }
    // A walk that stands still would read the same headers for ever.
    if (next <= current) {
      ctx.Scan.FormatError = true;
      break;
    }
    // Most members of a big archive are neither listed nor the newest so far.
    if (!lookAt) name.clear();
    MemberStep(ctx, name, date, newest);
    if (next >= fileSize) {
      ctx.Scan.FormatError = true;
      break;
    }
    archive.Seek(next);
  }
  return newest;
}

namespace {

constexpr int32_t kFixedFromMethod = 20;  // level 0/1: from the method through the name's length
constexpr int kOffLevel2Next = 24;
constexpr uint8_t kExtHeaderCrc = 0x00;

// CRC-16 of LHA (polynomial 0xA001, reflected, starting at 0).
uint16_t LhaCrc16(const uint8_t* p, size_t size, uint16_t crc = 0) {
  for (size_t i = 0; i < size; ++i) {
    crc ^= p[i];
    for (int bit = 0; bit < 8; ++bit) crc = static_cast<uint16_t>(crc & 1 ? (crc >> 1) ^ 0xA001 : crc >> 1);
  }
  return crc;
}

bool IsLzhMethod(const uint8_t* m) {
  return m[0] == '-' && m[1] == 'l' && (m[2] == 'h' || m[2] == 'z') && m[4] == '-';
}

}  // namespace

bool IsLzhStart(const uint8_t* p, int32_t avail) {
  if (avail < kLevel2BaseSize || !IsLzhMethod(p + kOffMethod)) return false;
  const uint8_t level = p[kOffLevel];
  if (level <= 1) {
    const int32_t size = p[kOffHeaderSize];  // from the method on
    if (size < kFixedFromMethod + p[kOffNameLength] || size + 2 > avail) return false;
    uint8_t sum = 0;
    for (int32_t i = 0; i < size; ++i) sum = static_cast<uint8_t>(sum + p[2 + i]);
    return sum == p[1];
  }
  if (level != 2) return false;
  const int32_t total = Word(p);
  if (total < kLevel2BaseSize || total > avail) return false;
  // The extended headers: size (counting type, data and the next size), then the type.
  int32_t at = kOffLevel2Next;
  int32_t crcAt = -1;
  for (int32_t next = Word(p + at); next != 0; next = Word(p + at)) {
    const int32_t header = at + 2;
    if (next < 3 || header + next > total) return false;
    if (p[header] == kExtHeaderCrc && next >= 5) crcAt = header + 1;
    at = header + next - 2;
  }
  if (crcAt < 0) return false;
  const uint16_t zero = 0;
  uint16_t crc = LhaCrc16(p, static_cast<size_t>(crcAt));
  crc = LhaCrc16(reinterpret_cast<const uint8_t*>(&zero), 2, crc);
  crc = LhaCrc16(p + crcAt + 2, static_cast<size_t>(total - crcAt - 2), crc);
  return crc == Word(p + crcAt);
}

}  // namespace dv
