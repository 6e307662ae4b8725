#pragma once
#include <algorithm>
#include <cstdint>

#include "support/byte_file.h"

namespace dv {

// One header at `at`, of which only the first bytes are read at first (most
// headers need no more); `Got` is what a read of a whole block would have
// delivered. A scanner that needs more asks Hold, which reads them from the
// header's start. Bytes that never arrived are never held, and every read
// leaves zero behind what it delivered.
class HeldHeader {
 public:
  // Enough for every fixed part and the short names the walks look at.
  static constexpr int32_t kFirstBytes = 256;

  // Reads the first bytes at the file's position, which is `at`; an error
  // is left pending for the caller.
  HeldHeader(ByteFile& file, uint8_t* bytes, int32_t capacity, int64_t at, int64_t fileSize)
      : file_(file), bytes_(bytes), at_(at) {
    const int32_t first = file.Read(bytes, std::min(kFirstBytes, capacity));
    held_ = first;
    got_ = first < std::min(kFirstBytes, capacity)
               ? first
               : static_cast<int32_t>(std::max<int64_t>(first, std::min<int64_t>(capacity, fileSize - at)));
  }

  const uint8_t* Bytes() const { return bytes_; }
  int32_t Got() const { return got_; }

  // Whether the first `end` bytes of the header are in the buffer. Moves the
  // file position when it has to read; the walk seeks its next header anyway.
  bool Hold(int64_t end) {
    if (end <= held_) return true;
    if (end > got_) return false;
    file_.Seek(at_);
    const int32_t again = file_.Read(bytes_, got_);
    if (file_.TakeError() != 0 || again != got_) return false;
    held_ = got_;
    return true;
  }

 private:
  ByteFile& file_;
  uint8_t* bytes_;
  int64_t at_;
  int32_t got_ = 0;
  int32_t held_ = 0;
};

}  // namespace dv
