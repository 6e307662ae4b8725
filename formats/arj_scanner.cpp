#include "formats/arj_scanner.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "formats/arj_block_reader.h"
#include "formats/arj_header.h"
#include "formats/little_endian.h"
#include "formats/member_steps.h"
#include "support/crc32.h"

namespace dv {

namespace {

constexpr size_t kNameLimit = 80;

bool IsFileType(uint8_t type) { return type <= kArjTypeText; }

// The words behind a header usually lie in the block just read, so they are
// taken from there, and only the last of them is read from the file: a read
// error holds from some position on, so if that read succeeds, so would each
// one before it. Returns false where the words run past the buffer or that
// read fails, and the caller then reads them one by one; otherwise `last` is
// the position of the final word and `ended` tells whether the twentieth
// word ends the walk.
bool WordsInBuffer(const uint8_t* buffer, ByteFile& file, int64_t header, int32_t delivered, int64_t first,
                   int64_t& last, bool& ended) {
  int64_t word = first;
  for (int words = 1;; ++words, word += 2) {
    if (word + 2 > header + delivered) return false;
    ended = words == kArjMaxWords;
    if (ended || Word(buffer + (word - header)) == 0) break;
  }
  uint8_t two[2];
  file.Seek(word);
  const bool read = file.ReadExact(two, 2);
  if (file.TakeError() != 0 || !read) return false;
  last = word;
  return true;
}

// The name at `start` up to its zero byte, but never past the bytes the read
// delivered. Beyond 80 characters each further byte replaces the 80th.
std::string ArjName(const uint8_t* header, int32_t start, int32_t delivered) {
  if (start >= delivered) return std::string();
  const uint8_t* from = header + start;
  const void* zero = std::memchr(from, 0, static_cast<size_t>(delivered - start));
  const size_t length =
      zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - from) : static_cast<size_t>(delivered - start);
  std::string name(reinterpret_cast<const char*>(from), std::min(length, kNameLimit));
  if (length > kNameLimit) name[kNameLimit - 1] = static_cast<char>(from[length - 1]);
  return name;
}

}  // namespace

bool EvaluateArjEntry(ScanContext& ctx, int32_t delivered, PackedDateTime& newest) {
  const uint8_t* const header = ctx.Buffer;
  const uint8_t type = header[kArjOffFileType];
  if (!IsFileType(type)) {
    if (type == kArjTypeDirectory) CountDirectory(ctx);
    return false;
  }
  const PackedDateTime date = ArjModifiedDate(header);
  if (!IsPlausibleDate(ctx, date)) return true;
  // Most members of a big archive are neither listed nor the newest so far.
  std::string name;
  if (NameIsLookedAt(ctx, date, newest, false))
    name = ArjName(header, kArjOffFirstSize + header[kArjOffFirstSize], delivered);
  ListMember(ctx, name, date);
  if (IsIgnored(ctx, name)) return true;
  CountMember(ctx, name, date, newest);
  return true;
}

PackedDateTime ScanArj(ByteFile& archive, ScanContext& ctx, int64_t startOffset, int64_t fileSize) {
  uint8_t* const buffer = ctx.Buffer;
  PackedDateTime newest = 0;
  bool active = true;
  // No archive starts before the file does; a move there would fail and the
  // reads begin at the first byte all the same.
  const int64_t position0 = std::max<int64_t>(startOffset, 0);
  archive.Seek(position0);
  archive.TakeError();
  int64_t position = position0;
  ArjBlockReader reader(archive, buffer);
  ArjMismatchLines mismatches(*ctx.Out);

  const int64_t end = reader.Size();
  while (archive.Position() != end && active) {
    // Damage is passed a stretch at a time; the walk visits a position only
    // while it is not beyond fileSize and not at the file's end.
    int64_t allowed = std::max<int64_t>(1, int64_t{fileSize} + 1 - position);
    if (position < end) allowed = std::min(allowed, end - position);
    bool idSeen = false;
    if (const int64_t passed = reader.PassMismatches(position, allowed, idSeen); passed > 0) {
      ctx.Scan.FormatError = true;
      mismatches.Add(passed);
      position += passed;
      if (position > fileSize) {
        active = false;
      } else {
        archive.Seek(position);
      }
      continue;
    }
    int32_t delivered = 0;
    bool failed = false;
    const int64_t header = position;
    const bool atHeader = reader.Examine(position, idSeen, delivered, failed);
    if (failed) active = false;
    if (atHeader) {
      const uint16_t headerSize = Word(buffer + kArjOffHeaderSize);
      if (headerSize == 0) {
        active = false;
      } else {
        mismatches.Flush();
        reader.KeepHeader(header, delivered);
        const bool addData = EvaluateArjEntry(ctx, delivered, newest);
        const uint32_t compressed = addData ? Long(buffer + kArjOffCompressed) : 0;
        // The check value and any extended headers: words up to the first
        // zero one, but never more than 20.
        position += kArjIdAndSize + headerSize;
        int64_t lastWord = 0;
        bool ended = false;
        if (!failed && WordsInBuffer(buffer, archive, header, delivered, position, lastWord, ended)) {
          position = lastWord + 2;
          if (ended) active = false;
        } else {
          for (int words = 1;; ++words) {
            archive.Seek(position);
            uint8_t word[2];
            const bool read = archive.ReadExact(word, 2);
            archive.TakeError();
            if (!read) {
              active = false;
              break;
            }
            position += 2;
            if (words == kArjMaxWords) {
              active = false;
              break;
            }
            if (Word(word) == 0) break;
          }
        }
        position += compressed;
      }
    } else {
      ctx.Scan.FormatError = true;
      mismatches.Add();
      position += 1;
    }
    if (position > fileSize) {
      active = false;
    } else {
      archive.Seek(position);
    }
  }
  archive.TakeError();
  mismatches.Flush();
  return newest;
}

namespace {

constexpr int32_t kLeastBlock = 500;
constexpr int32_t kHeaderReach = 100;  // a header id needs this many bytes behind it
constexpr int32_t kBlockStep = 7680;
constexpr uint16_t kBasicLimit = 2600;  // the longest basic header; its CRC-32 follows it

// Moves to `offset` and fills the buffer from there; false on any error.
bool ReadBlockAt(ScanContext& ctx, ByteFile& archive, int64_t offset) {
  archive.Seek(offset);
  ctx.Scan.BytesRead = archive.Read(ctx.Buffer, kReadBufferSize);
  return archive.TakeError() == 0;
}

}  // namespace

bool FindArjHeader(ByteFile& archive, ScanContext& ctx, int64_t& startOffset) {
  for (int64_t base = 0; base <= INT32_MAX; base += kBlockStep) {
    if (!ReadBlockAt(ctx, archive, base) || ctx.Scan.BytesRead < kLeastBlock) return false;
    for (int32_t i = 0; i <= ctx.Scan.BytesRead - kHeaderReach; ++i) {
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

bool IsArjStart(const uint8_t* p, int32_t avail) {
  if (avail < kArjIdAndSize || !IsArjHeaderId(p)) return false;
  const uint16_t size = Word(p + kArjOffHeaderSize);
  if (size == 0 || size > kBasicLimit || kArjIdAndSize + size + 4 > avail) return false;
  return Crc32(p + kArjIdAndSize, size) == Long(p + kArjIdAndSize + size);
}

}  // namespace dv
