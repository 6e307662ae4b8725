#include "formats/arj_block_reader.h"

#include <algorithm>
#include <cstring>

#include "formats/arj_header.h"
#include "formats/little_endian.h"

namespace dv {

namespace {

constexpr size_t kBlockLines = 1024;

// Kept, so that no scan allocates for it.
const std::string& Line() {
  static const std::string line = "Seek/Calc-Error...";
  return line;
}

// Written over the first two buffer bytes before every block read, so that a
// read delivering fewer than two bytes never leaves an old header id behind.
constexpr uint8_t kPresetLow = 0x67, kPresetHigh = 0x12;
constexpr int32_t kChunk = 512;

int64_t Delivered(int64_t size, int64_t position) {
  return std::clamp<int64_t>(size - position, 0, kReadBufferSize);
}

}  // namespace

void ArjMismatchLines::Add(int64_t count) {
  pending_ += static_cast<size_t>(count);
  while (pending_ >= kBlockLines) {
    out_.WriteLines(Line(), kBlockLines);
    pending_ -= kBlockLines;
  }
}

void ArjMismatchLines::Flush() {
  if (pending_ == 0) return;
  out_.WriteLines(Line(), pending_);
  pending_ = 0;
}

// The block read at `position`: the first two bytes preset, then up to 8 KiB,
// of which the first `keep` are copied. Returns the byte count; `failed`
// tells whether the read reported an error.
int32_t ArjBlockReader::FullRead(int64_t position, bool& failed, int32_t keep) {
  file_.Seek(position);
  buffer_[0] = kPresetLow;
  buffer_[1] = kPresetHigh;
  const int32_t got = file_.ReadKeeping(buffer_, kReadBufferSize, keep);
  failed = file_.TakeError() != 0;
  return got;
}

// A read at p fills index j with file byte p + j for j < size - p, so for
// every index the last writer in a run of consecutive positions is either the
// run's last read that reached the file's end, or a read that ended on the
// file's last byte. Beyond the first read's reach the buffer keeps what it
// held before.
void ArjBlockReader::Materialize() {
  if (runFirst_ < 0) return;
  const int64_t lastReaching = std::min(runLast_, size_ - 1);
  if (lastReaching >= runFirst_) {
    bool failed = false;
    const int32_t got = FullRead(lastReaching, failed, kReadBufferSize);
    const int64_t reach = Delivered(size_, runFirst_);
    if (got > 0 && got < reach) {
      const uint8_t lastByte = buffer_[got - 1];
      const int64_t from = std::max<int64_t>(got, 2);
      if (reach > from) std::memset(buffer_ + from, lastByte, static_cast<size_t>(reach - from));
    }
  }
  if (runLast_ > lastReaching) {  // reads beyond the end left only the preset
    buffer_[0] = kPresetLow;
    buffer_[1] = kPresetHigh;
  }
  runFirst_ = runLast_ = -1;
}

// Even a two-byte peek costs several calls per position, so a stretch of
// damage is decided from one chunk: every position in it whose two bytes are
// not a header id is a mismatch, and so is every position whose second byte
// lies at or past the file's end. A position whose second byte lies just
// past the chunk is left undecided.
int64_t ArjBlockReader::PassMismatches(int64_t position, int64_t allowed, bool& idSeen) {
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

// Once a read has failed, every position is examined by itself.
int64_t ArjBlockReader::GiveUpBatching(int64_t position) {
  batching_ = false;
  file_.Seek(position);
  return 0;
}

// When the name (up to its zero byte) or the words behind it may reach past
// the bytes kept, the block is read again from the header, from memory now,
// and copied as far as it is used.
void ArjBlockReader::KeepHeader(int64_t header, int32_t delivered) {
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

bool ArjBlockReader::Examine(int64_t position, bool idSeen, int32_t& delivered, bool& failed) {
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
