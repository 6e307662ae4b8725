#include "formats/lzh_scanner.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "formats/little_endian.h"
#include "formats/member_steps.h"
#include "support/platform.h"

namespace dv {

namespace {

constexpr size_t kNameLimit = 100;
// Read at every header: more than a level-0 or level-1 header's fixed part
// and longest name.
constexpr int32_t kFirstBytes = 256;
constexpr int32_t kLevel2BaseSize = 26;
constexpr uint8_t kExtFileName = 0x01;
constexpr uint8_t kExtDirName = 0x02;
constexpr uint8_t kPathSeparator = 0xFF;

constexpr int kOffHeaderSize = 0, kOffMethod = 2, kOffPacked = 7, kOffDate = 15, kOffLevel = 20;
constexpr int kOffNameLength = 21, kOffName = 22, kOffFirstExtSize = 24;

// A header of level 2 or above is recognised only in bytes this very read
// delivered, so neither a total size whose low byte is 0 nor the zero behind
// a short read are mistaken for one.
bool IsLaterLevel(const uint8_t* header, int32_t got) {
  if (got < kLevel2BaseSize || header[kOffLevel] < 2) return false;
  return std::memcmp(header + kOffMethod, "-lh", 3) == 0 ||
         std::memcmp(header + kOffMethod, "-lz", 3) == 0;
}

// Level 2 keeps the name in extended headers, each [type][data][size of the
// next]. A chain that runs past the header or past the bytes read ends the
// collection; the member keeps the name gathered so far, and the walk goes on
// by the header's total size.
std::string Level2Name(const uint8_t* header, int32_t got) {
  const int32_t end = Word(header + kOffHeaderSize) < got ? Word(header + kOffHeaderSize) : got;
  std::string file, dir;
  int32_t at = kLevel2BaseSize;
  int32_t size = Word(header + kOffFirstExtSize);
  while (size != 0) {
    if (size < 3 || at + size > end) break;
    const char* data = reinterpret_cast<const char*>(header + at + 1);
    const size_t length = static_cast<size_t>(size - 3);
    if (header[at] == kExtFileName) {
      file.assign(data, length);
    } else if (header[at] == kExtDirName) {
      dir.assign(data, length);
      for (char& c : dir)
        if (static_cast<uint8_t>(c) == kPathSeparator) c = '\\';
    }
    at += size;
    size = Word(header + at - 2);
  }
  if (dir.empty()) return file;
  // Some archivers store '/' rather than the separator byte. A directory
  // entry (no file name) ends in a separator as well.
  if (dir.back() != '\\' && dir.back() != '/') dir += '\\';
  return dir + file;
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
  int64_t next = startOffset;
  // The file's own size, asked once: the scan writes nothing, so it stays.
  const int64_t size = archive.Size();
  archive.Seek(startOffset);
  if (archive.TakeError() != 0) return 0;
  while (!archive.AtEnd()) {
    // No count check for levels 0 and 1: a header cut by the end of the file
    // reads as zero behind its bytes. Levels 0 and 1 use only the first
    // bytes read; a longer level-2 header is read on to its end. `got` is
    // what a read of a whole block would deliver.
    const int32_t first = archive.Read(header, kFirstBytes);
    if (archive.TakeError() != 0) break;  // also an error of the last move
    const int64_t current = next;
    const int32_t got =
        first < kFirstBytes ? first : static_cast<int32_t>(std::min<int64_t>(kReadBufferSize, size - current));
    const bool later = IsLaterLevel(header, got);
    if (later) {
      const int32_t used = std::min<int32_t>(Word(header + kOffHeaderSize), got);
      if (used > kFirstBytes) {
        archive.Read(header + kFirstBytes, used - kFirstBytes);
        archive.TakeError();
      }
    }
    if (later && header[kOffLevel] > 2) {
      ctx.Scan.FormatError = true;  // level 3 and up: a layout not followed
      break;
    }
    if (!later && header[kOffHeaderSize] == 0) break;  // the regular end
    const int32_t packed = static_cast<int32_t>(Long(header + kOffPacked));
    PackedDateTime date;
    if (later) {
      next += static_cast<int64_t>(Word(header + kOffHeaderSize)) + packed;
      date = PackedFromUnixTime(static_cast<int64_t>(Long(header + kOffDate)));
    } else {
      next += static_cast<int64_t>(header[kOffHeaderSize]) + packed + 2;
      date = static_cast<PackedDateTime>(Long(header + kOffDate));
    }
    // A walk that stands still or wraps the 32-bit positions would read the
    // same headers for ever.
    if (next <= current || next > INT32_MAX) {
      ctx.Scan.FormatError = true;
      break;
    }
    // Most members of a big archive are neither listed nor the newest so far.
    if (!NameIsLookedAt(ctx, date, newest, false)) {
      name.clear();
    } else if (later) {
      name = Level2Name(header, got);
    } else {
      size_t length = header[kOffNameLength];
      if (length > kNameLimit) length = kNameLimit;
      name.assign(reinterpret_cast<const char*>(header + kOffName), length);
    }
    MemberStep(ctx, name, date, newest);
    if (next >= fileSize) {
      ctx.Scan.FormatError = true;
      break;
    }
    archive.Seek(next);
  }
  return newest;
}

}  // namespace dv
