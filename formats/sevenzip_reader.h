#pragma once
#include <cstddef>
#include <cstdint>

// The encodings a 7z header is written in: its numbers of one to nine bytes,
// fixed-size integers, bit vectors, and properties of a stated size. A read
// beyond the bytes given fails the reader for good: from then on every read
// gives 0 and consumes nothing, so a caller may look once after a sequence,
// and every loop over a count read from the file ends at the first failure.
namespace dv {

class SevenZipReader {
 public:
  SevenZipReader() = default;
  SevenZipReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool Ok() const { return ok_; }
  size_t Left() const { return size_ - at_; }
  const uint8_t* Here() const { return data_ + at_; }
  void Fail() {
    ok_ = false;
    at_ = size_;
  }

  uint8_t Byte() {
    if (at_ >= size_) {
      Fail();
      return 0;
    }
    return data_[at_++];
  }
  // The first byte's leading one bits say how many bytes follow (low byte
  // first); its remaining bits are the value's highest ones.
  uint64_t Number();
  uint32_t Uint32();
  uint64_t Uint64();
  // The next `count` bytes, or nullptr (and the reader failed).
  const uint8_t* Take(uint64_t count) {
    if (count > Left()) {
      Fail();
      return nullptr;
    }
    const uint8_t* at = data_ + at_;
    at_ += static_cast<size_t>(count);
    return at;
  }
  // The next `count` bytes as a reader of their own; this one moves behind them.
  SevenZipReader Part(uint64_t count) {
    const uint8_t* at = Take(count);
    return at ? SevenZipReader(at, static_cast<size_t>(count)) : Failed();
  }

 private:
  static SevenZipReader Failed() {
    SevenZipReader r;
    r.ok_ = false;
    return r;
  }
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t at_ = 0;
  bool ok_ = true;
};

// Bit `index` of a vector stored most significant bit first.
inline bool BitAt(const uint8_t* bits, uint64_t index) {
  return (bits[index >> 3] & (0x80u >> (index & 7))) != 0;
}

// How many of the first `count` bits are set.
uint64_t CountBits(const uint8_t* bits, uint64_t count);

// The bytes of a bit vector over `count` items.
inline uint64_t BitVectorBytes(uint64_t count) { return count / 8 + (count % 8 != 0); }

}  // namespace dv
