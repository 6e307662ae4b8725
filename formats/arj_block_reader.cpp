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

// Once a read has failed, every position is examined by itself.
int64_t ArjBlockReader::GiveUpBatching(int64_t position) {
  batching_ = false;
  file_.Seek(position);
  return 0;
}

}  // namespace dv
