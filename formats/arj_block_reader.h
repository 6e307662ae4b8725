#pragma once
// The fast way over damage in an ARJ walk. The walk's reference behaviour is
// plain: at every position it examines it presets the buffer's first two
// bytes, reads a whole block, and where no header id stands it writes one
// "Seek/Calc-Error..." line and moves on by one byte. Done so, a damaged
// archive costs 8 KiB of reading and a write per byte. The two parts here
// give exactly the same results, output and buffer contents at a fraction
// of that; tests/formats/arj_block_reader_test.cpp holds them against the
// plain walk.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "formats/arj_header.h"
#include "formats/line_sink.h"
#include "formats/little_endian.h"
#include "formats/scan_context.h"
#include "support/byte_file.h"

namespace dv {

// One line per position passed over; a damaged archive can pass millions, so
// they are handed out in blocks. Written before any other line of the scan.
class ArjMismatchLines {
 public:
  explicit ArjMismatchLines(LineSink& out) : out_(out) {}
  void Add(int64_t count = 1) {
    pending_ += static_cast<size_t>(count);
    if (pending_ >= kBlockLines) WriteBlocks();
  }
  // Called at every header, nearly always with nothing pending.
  void Flush() {
    if (pending_ != 0) WriteRest();
  }

 private:
  static constexpr size_t kBlockLines = 1024;
  void WriteBlocks();
  void WriteRest();

  LineSink& out_;
  size_t pending_ = 0;
};

// At a position that holds no header id only the first two bytes of the
// block read matter, so the reader peeks at those two instead and remembers
// the positions passed that way (a run). Before the buffer is looked at
// again, what the skipped reads would have left there is put back.
class ArjBlockReader {
 public:
  ArjBlockReader(ByteFile& file, uint8_t* buffer) : file_(file), buffer_(buffer), size_(file.Size()) {}

  // The file's size; the scan writes nothing, so it stays.
  int64_t Size() const { return size_; }

  // Decides a stretch of damage from one chunk read: returns how many
  // positions from `position` on, at most `allowed`, hold no header id for
  // certain. 0 leaves the position to Examine, with the file back where it
  // stood unless `idSeen` tells that the chunk began with a header id.
  int64_t PassMismatches(int64_t position, int64_t allowed, bool& idSeen);

  // The examination of one position, where the file stands (unless `idSeen`
  // says a header id was already found there). Returns true when the buffer
  // begins with a header id and then holds exactly what the block read left;
  // otherwise the position is a mismatch. `delivered` is the block read's
  // count and `failed` its error state (both only meaningful for a real read).
  bool Examine(int64_t position, bool idSeen, int32_t& delivered, bool& failed);

  // Puts into the buffer what the reads of the pending run would have left.
  void Materialize();

  // The block read at a header copied only the bytes kept; makes sure the
  // buffer holds the file's bytes as far as the walk uses them (the name and
  // the words behind the basic header). The file stands where the block read
  // left it.
  void KeepHeader(int64_t header, int32_t delivered);

 private:
  // Written over the first two buffer bytes before every block read, so that
  // a read delivering fewer than two bytes never leaves an old header id behind.
  static constexpr uint8_t kPresetLow = 0x67, kPresetHigh = 0x12;
  static constexpr int32_t kChunk = 512;

  int32_t FullRead(int64_t position, bool& failed, int32_t keep = kReadBufferKept);
  int64_t GiveUpBatching(int64_t position);

  ByteFile& file_;
  uint8_t* const buffer_;  // kReadBufferSize bytes
  const int64_t size_;
  int64_t runFirst_ = -1;  // first position of the pending run, -1 for none
  int64_t runLast_ = -1;
  bool batching_ = true;
};

// The steps taken at every header, defined here so that the walk inlines them.

// The block read at `position`: the first two bytes preset, then up to 8 KiB,
// of which the first `keep` are copied. Returns the byte count; `failed`
// tells whether the read reported an error.
inline int32_t ArjBlockReader::FullRead(int64_t position, bool& failed, int32_t keep) {
  file_.Seek(position);
  buffer_[0] = kPresetLow;
  buffer_[1] = kPresetHigh;
  const int32_t got = file_.ReadKeeping(buffer_, kReadBufferSize, keep);
  failed = file_.TakeError() != 0;
  return got;
}

// Even a two-byte peek costs several calls per position, so a stretch of
// damage is decided from one chunk: every position in it whose two bytes are
// not a header id is a mismatch, and so is every position whose second byte
// lies at or past the file's end. A position whose second byte lies just
// past the chunk is left undecided.
inline int64_t ArjBlockReader::PassMismatches(int64_t position, int64_t allowed, bool& idSeen) {
  idSeen = false;
  if (!batching_) return 0;
  uint8_t chunk[kChunk];
  const int32_t got = file_.Read(chunk, kChunk);
  if (file_.TakeError() != 0) return GiveUpBatching(position);
  const bool reachesEnd = position + got >= size_;
  const int32_t pairs = std::max(got - 1, 0);  // positions whose two bytes arrived
  int64_t decided = reachesEnd ? allowed : pairs;
  // The first header id among the positions whose two bytes arrived.
  const uint8_t* const stop = chunk + std::min<int64_t>(pairs, decided);
  for (const uint8_t* at = chunk; at < stop; ++at) {
    at = static_cast<const uint8_t*>(std::memchr(at, kArjIdLow, static_cast<size_t>(stop - at)));
    if (at == nullptr) break;
    if (at[1] == kArjIdHigh) {
      decided = at - chunk;
      break;
    }
  }
  const int64_t passed = std::min(decided, allowed);
  if (passed == 0) {
    idSeen = got >= 2 && IsArjHeaderId(chunk);
    if (!idSeen) file_.Seek(position);
    return 0;
  }
  // The chunk read stands for the peeks at all these positions. A failing
  // read holds from some position on, so if the peek at the last of them
  // would succeed, so would every one before it.
  if (passed > 1) {
    uint8_t two[2];
    file_.Seek(position + passed - 1);
    file_.Read(two, 2);
    if (file_.TakeError() != 0) return GiveUpBatching(position);
  }
  if (runFirst_ < 0) runFirst_ = position;
  runLast_ = position + passed - 1;
  return passed;
}

// When the name (up to its zero byte) or the words behind it may reach past
// the bytes kept, the block is read again from the header, from memory now,
// and copied as far as it is used.
inline void ArjBlockReader::KeepHeader(int64_t header, int32_t delivered) {
  int64_t used =
      std::min<int64_t>(delivered, kArjIdAndSize + int64_t{Word(buffer_ + kArjOffHeaderSize)} + 2 * kArjMaxWords);
  const int32_t nameStart = kArjOffFirstSize + buffer_[kArjOffFirstSize];
  const int32_t seen = std::min(delivered, kReadBufferKept);
  if (nameStart >= seen || !std::memchr(buffer_ + nameStart, 0, static_cast<size_t>(seen - nameStart)))
    used = delivered;
  if (used <= kReadBufferKept) return;
  file_.Seek(header);
  file_.ReadKeeping(buffer_, delivered, static_cast<int32_t>(used));
  file_.TakeError();
}

inline bool ArjBlockReader::Examine(int64_t position, bool idSeen, int32_t& delivered, bool& failed) {
  uint8_t two[2] = {kArjIdLow, kArjIdHigh};
  const int32_t peeked = idSeen ? 2 : file_.Read(two, 2);
  const bool peekFailed = !idSeen && file_.TakeError() != 0;
  if (!peekFailed && !(peeked == 2 && IsArjHeaderId(two))) {
    if (runFirst_ < 0) runFirst_ = position;
    runLast_ = position;
    delivered = std::min<int32_t>(peeked, 2);
    failed = false;
    return false;
  }
  // A full read that covers the whole buffer makes the run's traces moot.
  if (peekFailed || position + kReadBufferSize > size_)
    Materialize();
  else
    runFirst_ = runLast_ = -1;
  delivered = FullRead(position, failed);
  return IsArjHeaderId(buffer_);
}

}  // namespace dv
