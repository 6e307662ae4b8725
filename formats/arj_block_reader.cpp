#include "formats/arj_block_reader.h"

#include <algorithm>
#include <cstring>

#include "formats/arj_header.h"

namespace dv {

namespace {

// Kept, so that no scan allocates for it.
const std::string& Line() {
  static const std::string line = "Seek/Calc-Error...";
  return line;
}

int64_t Delivered(int64_t size, int64_t position) {
  return std::clamp<int64_t>(size - position, 0, kReadBufferSize);
}

}  // namespace

void ArjMismatchLines::WriteBlocks() {
  while (pending_ >= kBlockLines) {
    out_.WriteLines(Line(), kBlockLines);
    pending_ -= kBlockLines;
  }
}

void ArjMismatchLines::WriteRest() {
  out_.WriteLines(Line(), pending_);
  pending_ = 0;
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

// Once a read has failed, every position is examined by itself.
int64_t ArjBlockReader::GiveUpBatching(int64_t position) {
  batching_ = false;
  file_.Seek(position);
  return 0;
}

}  // namespace dv
