#include "formats/ace_scanner.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "formats/little_endian.h"
#include "formats/member_steps.h"
#include "support/crc32.h"
#include "support/platform.h"

namespace dv {

namespace {

// Every header: its check value and size, then the size's bytes, of which
// the check value covers all.
constexpr int kOffCheck = 0, kOffHeaderSize = 2, kOffType = 4, kOffFlags = 5, kOffAddedSize = 7;
constexpr int32_t kCommonSize = 4;
constexpr int32_t kLeastHeaderSize = 3;  // the type and the flags
constexpr uint8_t kTypeMain = 0, kTypeFile = 1, kTypeWideFile = 3;
constexpr uint16_t kFlagAddedSize = 0x0001, kFlagWideSizes = 0x0004;
// The main header's signature.
constexpr int kOffSignature = 7;
constexpr char kAceSignature[] = "**ACE**";
constexpr int32_t kSignatureSize = 7;
// The file header of 32-bit sizes; with 64-bit ones every field behind the
// sizes lies kWidening further on.
constexpr int kOffTime = 15, kOffAttr = 19, kOffNameSize = 33, kOffName = 35;
constexpr int kWidening = 8;
// The bytes first read of a header: nearly every header lies within them.
constexpr int32_t kFirstBytes = 256;

// The format's check value: the low half of the CRC-32 before its final
// inversion.
uint16_t AceCheck(uint32_t crc32) { return static_cast<uint16_t>(~crc32); }

// What a file header tells, taken from the buffer before the rest of a long
// header is read through it.
struct FileFields {
  PackedDateTime Date = 0;
  bool Directory = false;
  bool NameLookedAt = false;
};

}  // namespace

PackedDateTime ScanAce(ByteFile& archive, ScanContext& ctx, int64_t startOffset, int64_t fileSize) {
  uint8_t* const buffer = ctx.Buffer;
  PackedDateTime newest = 0;
  std::string name;
  bool first = true;
  int64_t pos = startOffset;
  // No end header: the walk ends where the last block meets the file's end.
  while (pos < fileSize) {
    archive.Seek(pos);
    int32_t held = archive.Read(buffer, static_cast<int32_t>(std::min<int64_t>(kFirstBytes, fileSize - pos)));
    if (archive.TakeError() != 0 || held < kCommonSize) {
      ctx.Scan.FormatError = true;  // a read that failed, or a header cut by the file's end
      break;
    }
    const uint16_t stored = Word(buffer + kOffCheck);
    const int64_t total = kCommonSize + static_cast<int64_t>(Word(buffer + kOffHeaderSize));
    if (total < kCommonSize + kLeastHeaderSize || total > fileSize - pos) {
      ctx.Scan.FormatError = true;
      break;
    }
    if (total > held) {
      const int32_t more = static_cast<int32_t>(std::min<int64_t>(total, kReadBufferSize)) - held;
      if (archive.Read(buffer + held, more) != more || archive.TakeError() != 0) {
        ctx.Scan.FormatError = true;
        break;
      }
      held += more;
    }
    const int32_t size = static_cast<int32_t>(total);  // at most 65539
    held = std::min(held, size);  // what a first read brought beyond the header is not its
    const uint8_t type = buffer[kOffType];
    const uint16_t flags = Word(buffer + kOffFlags);
    const bool file = type == kTypeFile || type == kTypeWideFile;
    const bool wide = (flags & kFlagWideSizes) != 0;
    // The main header has no added size; every other block may.
    uint64_t added = 0;
    const bool hasAdded = type != kTypeMain && (flags & kFlagAddedSize);
    const int32_t fixedEnd = file ? kOffName + (wide ? kWidening : 0) : hasAdded ? kOffAddedSize + (wide ? 8 : 4) : 0;
    // A 64-bit header of the 32-bit file type or the reverse is no header
    // this format writes.
    if (fixedEnd > size || (file && wide != (type == kTypeWideFile))) {
      ctx.Scan.FormatError = true;
      break;
    }
    if (hasAdded) {
      added = Long(buffer + kOffAddedSize);
      if (wide) added |= static_cast<uint64_t>(Long(buffer + kOffAddedSize + 4)) << 32;
    }
    if (first && (type != kTypeMain || size < kOffSignature + kSignatureSize ||
                  std::memcmp(buffer + kOffSignature, kAceSignature, kSignatureSize) != 0)) {
      ctx.Scan.FormatError = true;
      break;
    }
    FileFields fields;
    bool nameOverruns = false;
    if (file) {
      const int shift = wide ? kWidening : 0;
      fields.Date = static_cast<PackedDateTime>(Long(buffer + kOffTime + shift));
      fields.Directory = (Long(buffer + kOffAttr + shift) & kAttrDirectory) != 0;
      const int32_t nameAt = kOffName + shift;
      const int32_t nameSize = Word(buffer + kOffNameSize + shift);
      nameOverruns = nameAt + nameSize > size;
      // A name is looked at only inside its header, and only as far as the
      // buffer holds it (far beyond any real name).
      fields.NameLookedAt = IsPlausibleDate(ctx, fields.Date) && NameIsLookedAt(ctx, fields.Date, newest, fields.Directory);
      if (fields.NameLookedAt)
        name.assign(reinterpret_cast<const char*>(buffer + nameAt),
                    static_cast<size_t>(std::min({nameAt + nameSize, size, held}) - nameAt));
      else
        name.clear();
    }
    // The check value, over the header's bytes read in as many parts as the
    // buffer needs.
    uint32_t crc = Crc32(buffer + kCommonSize, static_cast<size_t>(held - kCommonSize));
    bool readFailed = false;
    for (int32_t left = size - held; left > 0 && !readFailed;) {
      const int32_t part = std::min(left, kReadBufferSize);
      readFailed = archive.Read(buffer, part) != part || archive.TakeError() != 0;
      crc = Crc32Continue(crc, buffer, static_cast<size_t>(part));
      left -= part;
    }
    if (readFailed || AceCheck(crc) != stored) {
      ctx.Scan.FormatError = true;
      break;
    }
    first = false;
    if (nameOverruns) ctx.Scan.FormatError = true;
    if (file && IsPlausibleDate(ctx, fields.Date)) {
      ListMember(ctx, name, fields.Date);
      if (fields.Directory) {
        CountDirectory(ctx);
      } else if (!IsIgnored(ctx, name)) {
        CountMember(ctx, name, fields.Date, newest);
      }
    }
    // Recovery records and blocks of unknown types are skipped by their
    // added size, like a member's data.
    if (added > static_cast<uint64_t>(fileSize - pos - total)) {
      ctx.Scan.FormatError = true;
      break;
    }
    pos += total + static_cast<int64_t>(added);
  }
  return newest;
}

bool IsAceStart(const uint8_t* p, int32_t avail) {
  if (avail < kOffSignature + kSignatureSize || p[kOffType] != kTypeMain ||
      std::memcmp(p + kOffSignature, kAceSignature, kSignatureSize) != 0)
    return false;
  const int32_t total = kCommonSize + Word(p + kOffHeaderSize);
  return total >= kOffSignature + kSignatureSize && total <= avail &&
         AceCheck(Crc32(p + kCommonSize, static_cast<size_t>(total - kCommonSize))) == Word(p + kOffCheck);
}

}  // namespace dv
