#pragma once
#include <algorithm>
#include <cstdint>

#include "formats/scan_context.h"
#include "support/byte_file.h"

namespace dv {

// One header as a block read delivered it: `got` bytes arrived at `at`, of
// which a block read copied only the first ones into the buffer (most
// headers need no more). A scanner that needs more of them asks Hold, which
// reads them again from the header's start. Bytes that never arrived are
// never held.
class HeldHeader {
 public:
  HeldHeader(ByteFile& file, uint8_t* bytes, int64_t at, int32_t got)
      : file_(file), bytes_(bytes), at_(at), got_(got), held_(std::min(got, kReadBufferKept)) {}

  const uint8_t* Bytes() const { return bytes_; }
  int32_t Got() const { return got_; }

  // Whether the first `end` bytes of the header are in the buffer. Moves the
  // file position when it has to read; the walk seeks its next header anyway.
  bool Hold(int64_t end) {
    if (end <= held_) return true;
    if (end > got_) return false;
    file_.Seek(at_);
    const int32_t again = file_.ReadKeeping(bytes_, got_, got_);
    if (file_.TakeError() != 0 || again != got_) return false;
    held_ = got_;
    return true;
  }

 private:
  ByteFile& file_;
  uint8_t* bytes_;
  int64_t at_;
  int32_t got_;
  int32_t held_;
};

}  // namespace dv
