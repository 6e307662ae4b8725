#pragma once
#include <cstddef>
#include <cstdint>

#include "formats/little_endian.h"

namespace dv {

// The longest variable-length integer of RAR 5: 64 bits in groups of 7.
constexpr size_t kRar5VintLimit = 10;

// Reads the fields of a RAR 5 header in the `size` bytes at `data`, one after
// the other: variable-length integers (seven bits a byte, lowest group first,
// bit 7 set while another byte follows) and fixed little-endian numbers. A
// field that runs past the end, or a variable-length integer longer than 10
// bytes or beyond 64 bits, leaves the reader failed: every later field reads
// as 0 and the position stays where it was.
class Rar5Fields {
 public:
  Rar5Fields(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint64_t Vint() {
    // Most numbers of a header take one byte.
    if (ok_ && at_ < size_ && data_[at_] < 0x80) return data_[at_++];
    uint64_t value = 0;
    for (size_t i = 0; ok_ && i < kRar5VintLimit && at_ + i < size_; ++i) {
      const uint64_t group = data_[at_ + i] & 0x7F;
      // The tenth byte holds the 64th bit alone.
      if (i == kRar5VintLimit - 1 && group > 1) break;
      value |= group << (7 * i);
      if ((data_[at_ + i] & 0x80) == 0) {
        at_ += i + 1;
        return value;
      }
    }
    ok_ = false;
    return 0;
  }

  uint32_t U32() {
    if (!Has(4)) return 0;
    const uint32_t value = Long(data_ + at_);
    at_ += 4;
    return value;
  }

  uint64_t U64() {
    if (!Has(8)) return 0;
    const uint64_t value = Long(data_ + at_) | static_cast<uint64_t>(Long(data_ + at_ + 4)) << 32;
    at_ += 8;
    return value;
  }

  // Passes over `count` bytes; false (and failed) when fewer are left.
  bool Skip(uint64_t count) {
    if (!Has(count)) return false;
    at_ += static_cast<size_t>(count);
    return true;
  }

  // Whether `count` more bytes are there; false also fails the reader.
  bool Has(uint64_t count) {
    if (ok_ && count <= size_ - at_) return true;
    ok_ = false;
    return false;
  }

  bool Ok() const { return ok_; }
  size_t At() const { return at_; }
  const uint8_t* Here() const { return data_ + at_; }
  size_t Left() const { return size_ - at_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
  bool ok_ = true;
};

}  // namespace dv
