#include "formats/arj_scanner.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "archive/archive_scan.h"
#include "archive/member.h"
#include "formats/arj_header.h"
#include "formats/little_endian.h"
#include "support/platform.h"

namespace dv {

namespace {

constexpr uint8_t kIdLow = 0x60, kIdHigh = 0xEA;
// Written over the first two buffer bytes before every block read, so that a
// read delivering fewer than two bytes never leaves an old header id behind.
constexpr uint8_t kPresetLow = 0x67, kPresetHigh = 0x12;
constexpr int kMaxWords = 20;
constexpr size_t kNameLimit = 80;

// One line per position passed over; a damaged archive can pass millions, so
// they are handed out in blocks. Written before any other line of the scan.
class MismatchLines {
 public:
  void Add(int64_t count = 1) {
    pending_ += static_cast<size_t>(count);
    while (pending_ >= kBlockLines) {
      WriteLines(Line(), kBlockLines);
      pending_ -= kBlockLines;
    }
  }
  void Flush() {
    if (pending_ == 0) return;
    WriteLines(Line(), pending_);
    pending_ = 0;
  }

 private:
  static constexpr size_t kBlockLines = 1024;
  // Kept, so that no scan allocates for it.
  static const std::string& Line() {
    static const std::string line = "Seek/Calc-Error...";
    return line;
  }
  size_t pending_ = 0;
};

bool IsFileType(uint8_t type) { return type == 0 || type == 1; }

// The walk examines every position with a block read of up to 8 KiB. At a
// position that holds no header id only the first two bytes of that read
// matter, so the walk peeks at those two instead and remembers the positions
// passed that way (a run). Before the buffer is looked at again, what the
// skipped reads would have left there is put back.
struct BlockReader {
  ByteFile& File;
  const int64_t Size;  // the scan writes nothing, so the size stays
  int64_t RunFirst = -1;  // first position of the pending run, -1 for none
  int64_t RunLast = -1;
  // Where the file would stand after the last examination had it been a
  // block read; needed when nothing moves the file afterwards. A negative
  // value -1 - p stands for a peek at p.
  int64_t BlockReadEnd = 0;
  bool Batching = true;
  static constexpr int32_t kChunk = 512;

  int64_t FileAfterLastExamination() {
    if (BlockReadEnd >= 0) return BlockReadEnd;
    const int64_t peeked = -1 - BlockReadEnd;
    return peeked + Delivered(Size, peeked);
  }

  static int64_t Delivered(int64_t size, int64_t position) {
    return std::clamp<int64_t>(size - position, 0, kReadBufferSize);
  }

  // The block read at `position`: the first two bytes preset, then up to 8 KiB,
  // of which the first `keep` are copied. Returns the byte count; `failed`
  // tells whether the read reported an error.
  int32_t FullRead(int64_t position, bool& failed, int32_t keep = kReadBufferKept) {
    File.Seek(position);
    ReadBuffer[0] = kPresetLow;
    ReadBuffer[1] = kPresetHigh;
    const int32_t got = File.ReadKeeping(ReadBuffer, kReadBufferSize, keep);
    failed = File.TakeError() != 0;
    return got;
  }

  // Reconstructs the buffer as the reads of the pending run left it. A read at
  // p fills index j with file byte p + j for j < size - p, so for every index
  // the last writer in a run of consecutive positions is either the run's last
  // read that reached the file's end, or a read that ended on the file's last
  // byte. Beyond the first read's reach the buffer keeps what it held before.
  void Materialize() {
    if (RunFirst < 0) return;
    const int64_t size = Size;
    const int64_t lastReaching = std::min(RunLast, size - 1);
    if (lastReaching >= RunFirst) {
      bool failed = false;
      const int32_t got = FullRead(lastReaching, failed, kReadBufferSize);
      const int64_t reach = Delivered(size, RunFirst);
      if (got > 0 && got < reach) {
        const uint8_t lastByte = ReadBuffer[got - 1];
        const int64_t from = std::max<int64_t>(got, 2);
        if (reach > from) std::memset(ReadBuffer + from, lastByte, static_cast<size_t>(reach - from));
      }
    }
    if (RunLast > lastReaching) {  // reads beyond the end left only the preset
      ReadBuffer[0] = kPresetLow;
      ReadBuffer[1] = kPresetHigh;
    }
    RunFirst = RunLast = -1;
  }

  // Even a two-byte peek costs several calls per position, so a stretch of
  // damage is decided from one chunk: every position in it whose two bytes
  // are not a header id is a mismatch, and so is every position whose second
  // byte lies at or past the file's end. A position whose second byte lies
  // just past the chunk is left undecided. Returns how many positions from
  // `position` on, at most `allowed`, are mismatches for certain; 0 leaves
  // the position to Examine, with the file back where it stood unless
  // `idSeen` tells that the chunk began with a header id.
  int64_t PassMismatches(int64_t position, int64_t allowed, bool& idSeen) {
    idSeen = false;
    if (!Batching) return 0;
    uint8_t chunk[kChunk];
    const int32_t got = File.Read(chunk, kChunk);
    if (File.TakeError() != 0) return GiveUpBatching(position);
    const bool reachesEnd = position + got >= Size;
    const int32_t pairs = std::max(got - 1, 0);  // positions whose two bytes arrived
    int64_t decided = reachesEnd ? allowed : pairs;
    // The first header id among the positions whose two bytes arrived.
    const uint8_t* const stop = chunk + std::min<int64_t>(pairs, decided);
    for (const uint8_t* at = chunk; at < stop; ++at) {
      at = static_cast<const uint8_t*>(std::memchr(at, kIdLow, static_cast<size_t>(stop - at)));
      if (at == nullptr) break;
      if (at[1] == kIdHigh) {
        decided = at - chunk;
        break;
      }
    }
    const int64_t passed = std::min(decided, allowed);
    if (passed == 0) {
      idSeen = got >= 2 && chunk[0] == kIdLow && chunk[1] == kIdHigh;
      if (!idSeen) File.Seek(position);
      return 0;
    }
    // The chunk read stands for the peeks at all these positions. A failing
    // read holds from some position on, so if the peek at the last of them
    // would succeed, so would every one before it.
    if (passed > 1) {
      uint8_t two[2];
      File.Seek(position + passed - 1);
      File.Read(two, 2);
      if (File.TakeError() != 0) return GiveUpBatching(position);
    }
    if (RunFirst < 0) RunFirst = position;
    RunLast = position + passed - 1;
    BlockReadEnd = -1 - RunLast;
    return passed;
  }

  // The block read at a header copied only the bytes kept. When its name
  // (up to the zero byte) or the words behind it may reach past them, the
  // block is read again from the header, from memory now, and copied as far
  // as it is used; the file stands where the block read left it.
  void KeepHeader(int64_t header, int32_t delivered) {
    int64_t used = std::min<int64_t>(delivered, 4 + int64_t{Word(ReadBuffer + 2)} + 2 * kMaxWords);
    const int32_t nameStart = 4 + ReadBuffer[4];
    const int32_t seen = std::min(delivered, kReadBufferKept);
    if (nameStart >= seen || !std::memchr(ReadBuffer + nameStart, 0, static_cast<size_t>(seen - nameStart)))
      used = delivered;
    if (used <= kReadBufferKept) return;
    File.Seek(header);
    File.ReadKeeping(ReadBuffer, delivered, static_cast<int32_t>(used));
    File.TakeError();
  }

  // Once a read has failed, every position is examined by itself.
  int64_t GiveUpBatching(int64_t position) {
    Batching = false;
    File.Seek(position);
    return 0;
  }

  // The examination of one position, where the file stands (unless `idSeen`
  // says a header id was already found there). Returns true when the buffer
  // begins with a header id and then holds exactly what the block read left;
  // otherwise the position is a mismatch. `delivered` is the block read's
  // count and `failed` its error state (both only meaningful for a real read).
  bool Examine(int64_t position, bool idSeen, int32_t& delivered, bool& failed) {
    uint8_t two[2] = {kIdLow, kIdHigh};
    const int32_t peeked = idSeen ? 2 : File.Read(two, 2);
    const bool peekFailed = !idSeen && File.TakeError() != 0;
    if (!peekFailed && !(peeked == 2 && two[0] == kIdLow && two[1] == kIdHigh)) {
      if (RunFirst < 0) RunFirst = position;
      RunLast = position;
      BlockReadEnd = -1 - position;  // worked out only when needed
      delivered = std::min<int32_t>(peeked, 2);
      failed = false;
      return false;
    }
    // A full read that covers the whole buffer makes the run's traces moot.
    if (peekFailed || position + kReadBufferSize > Size)
      Materialize();
    else
      RunFirst = RunLast = -1;
    delivered = FullRead(position, failed);
    BlockReadEnd = File.Position();
    return ReadBuffer[0] == kIdLow && ReadBuffer[1] == kIdHigh;
  }
};

// The words behind a header usually lie in the block just read, so they are
// taken from there, and only the last of them is read from the file: a read
// error holds from some position on, so if that read succeeds, so would each
// one before it. Returns false where the words run past the buffer or that
// read fails, and the caller then reads them one by one; otherwise `last` is
// the position of the final word and `ended` tells whether the twentieth
// word ends the walk.
bool WordsInBuffer(ByteFile& file, int64_t header, int32_t delivered, int64_t first, int64_t& last, bool& ended) {
  int64_t word = first;
  for (int words = 1;; ++words, word += 2) {
    if (word + 2 > header + delivered) return false;
    ended = words == kMaxWords;
    if (ended || Word(ReadBuffer + (word - header)) == 0) break;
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
std::string ArjName(int32_t start, int32_t delivered) {
  if (start >= delivered) return std::string();
  const uint8_t* from = ReadBuffer + start;
  const void* zero = std::memchr(from, 0, static_cast<size_t>(delivered - start));
  const size_t length =
      zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - from) : static_cast<size_t>(delivered - start);
  std::string name(reinterpret_cast<const char*>(from), std::min(length, kNameLimit));
  if (length > kNameLimit) name[kNameLimit - 1] = static_cast<char>(from[length - 1]);
  return name;
}

}  // namespace

bool EvaluateArjEntry(int32_t delivered, PackedDateTime& newest) {
  const uint8_t type = ReadBuffer[10];
  if (!IsFileType(type)) {
    if (type == 3) CountDirectory();
    return false;
  }
  const PackedDateTime date = ArjModifiedDate(ReadBuffer);
  if (!IsPlausibleDate(date)) return true;
  std::string name = ArjName(4 + ReadBuffer[4], delivered);
  ListMember(name, date);
  if (IsIgnored(name)) return true;
  CountMember(name, date, newest);
  return true;
}

PackedDateTime ScanArj(ByteFile& archive, int32_t startOffset, int64_t fileSize) {
  PackedDateTime newest = 0;
  bool active = true;
  // No archive starts before the file does; a move there would fail and the
  // reads begin at the first byte all the same.
  const int64_t position0 = std::max<int32_t>(startOffset, 0);
  archive.Seek(position0);
  archive.TakeError();
  int64_t position = position0;
  BlockReader reader{archive, archive.Size()};
  bool passedLast = false;  // the walk ended on a mismatch without a move
  MismatchLines mismatches;

  const int64_t end = reader.Size;
  while (archive.Position() != end && active) {
    // Damage is passed a stretch at a time; the walk visits a position only
    // while it is not beyond fileSize and not at the file's end.
    int64_t allowed = std::max<int64_t>(1, int64_t{fileSize} + 1 - position);
    if (position < end) allowed = std::min(allowed, end - position);
    bool idSeen = false;
    if (const int64_t passed = reader.PassMismatches(position, allowed, idSeen); passed > 0) {
      Scan.FormatError = true;
      mismatches.Add(passed);
      position += passed;
      if (position > fileSize) {
        active = false;
        passedLast = true;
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
      const uint16_t headerSize = Word(ReadBuffer + 2);
      if (headerSize == 0) {
        active = false;
      } else {
        mismatches.Flush();
        reader.KeepHeader(header, delivered);
        const bool addData = EvaluateArjEntry(delivered, newest);
        const uint32_t compressed = addData ? Long(ReadBuffer + 16) : 0;
        // The check value and any extended headers: words up to the first
        // zero one, but never more than 20.
        position += 4 + headerSize;
        int64_t lastWord = 0;
        bool ended = false;
        if (!failed && WordsInBuffer(archive, header, delivered, position, lastWord, ended)) {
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
            if (words == kMaxWords) {
              active = false;
              break;
            }
            if (Word(word) == 0) break;
          }
        }
        position += compressed;
      }
    } else {
      Scan.FormatError = true;
      mismatches.Add();
      position += 1;
    }
    if (position > fileSize) {
      active = false;
      passedLast = !atHeader;
    } else {
      archive.Seek(position);
    }
  }
  // Leave the buffer as the byte-by-byte reads would have, and the file where
  // the walk left it.
  const int64_t finalPosition = passedLast ? reader.FileAfterLastExamination() : archive.Position();
  reader.Materialize();
  archive.Seek(finalPosition);
  archive.TakeError();
  mismatches.Flush();
  return newest;
}

}  // namespace dv
