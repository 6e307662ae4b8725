#pragma once
// The fast way over damage in an ARJ walk. The walk's reference behaviour is
// plain: at every position it examines it reads a whole block, and where no
// header id stands it writes one "Seek/Calc-Error..." line and moves on by
// one byte. Done so, a damaged archive costs 8 KiB of reading and a write
// per byte. The two parts here give exactly the same results and output at a
// fraction of that; tests/formats/arj_block_reader_test.cpp holds them
// against the plain walk.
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
// block read matter, so the reader peeks at those two instead; at a header
// it reads only as much of the block as the walk looks at.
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
  // begins with a header id, read from the file; otherwise the position is a
  // mismatch. `delivered` is what a block read there delivers and `failed`
  // its error state (both only meaningful at a header id).
  bool Examine(int64_t position, bool idSeen, int32_t& delivered, bool& failed);

  // The block read at a header brought only its first bytes; reads on as
  // far as the walk uses them (the name and the words behind the basic
  // header). The file stands where that read left it.
  void KeepHeader(int64_t header, int32_t delivered);

 private:
  // Read at every header: the basic header's fixed part and a short name.
  static constexpr int32_t kHeadBytes = 256;
  static constexpr int32_t kChunk = 512;

  int32_t HeadRead(int64_t position, bool& failed);
  int64_t GiveUpBatching(int64_t position);

  ByteFile& file_;
  uint8_t* const buffer_;  // kReadBufferSize bytes
  const int64_t size_;
  bool batching_ = true;
};

// The steps taken at every header, defined here so that the walk inlines them.

// The block read at `position`, of which only the first bytes are fetched
// (zero behind a short read). Returns what a read of the whole block
// delivers; `failed` tells whether the read reported an error.
inline int32_t ArjBlockReader::HeadRead(int64_t position, bool& failed) {
  file_.Seek(position);
  const int32_t got = file_.Read(buffer_, kHeadBytes);
  failed = file_.TakeError() != 0;
  return got < kHeadBytes ? got : static_cast<int32_t>(std::min<int64_t>(kReadBufferSize, size_ - position));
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
  return passed;
}

// When the name (up to its zero byte) or the words behind it may reach past
// the bytes read, the block is read on as far as it is used.
inline void ArjBlockReader::KeepHeader(int64_t header, int32_t delivered) {
  int64_t used =
      std::min<int64_t>(delivered, kArjIdAndSize + int64_t{Word(buffer_ + kArjOffHeaderSize)} + 2 * kArjMaxWords);
  const int32_t nameStart = kArjOffFirstSize + buffer_[kArjOffFirstSize];
  const int32_t seen = std::min(delivered, kHeadBytes);
  if (nameStart >= seen || !std::memchr(buffer_ + nameStart, 0, static_cast<size_t>(seen - nameStart)))
    used = delivered;
  if (used <= kHeadBytes) return;
  file_.Seek(header + kHeadBytes);
  file_.Read(buffer_ + kHeadBytes, static_cast<int32_t>(used) - kHeadBytes);
  file_.TakeError();
}

inline bool ArjBlockReader::Examine(int64_t position, bool idSeen, int32_t& delivered, bool& failed) {
  uint8_t two[2] = {kArjIdLow, kArjIdHigh};
  const int32_t peeked = idSeen ? 2 : file_.Read(two, 2);
  const bool peekFailed = !idSeen && file_.TakeError() != 0;
  if (!peekFailed && !(peeked == 2 && IsArjHeaderId(two))) {
    delivered = std::min<int32_t>(peeked, 2);
    failed = false;
    return false;
  }
  delivered = HeadRead(position, failed);
  return IsArjHeaderId(buffer_);
}

}  // namespace dv
