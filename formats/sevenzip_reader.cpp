/*
 * Decodes little-endian integers and counts set bits, with Byte and Take doing the bounds checks.
 */
#include "formats/sevenzip_reader.h"

namespace dv {

uint64_t SevenZipReader::Number() {
  const uint8_t first = Byte();
  uint64_t value = 0;
  uint8_t mask = 0x80;
  for (int i = 0; i < 8; ++i, mask >>= 1) {
    // Bytes 0x81 0x02 give 2 | 1 << 8 = 258.
    if ((first & mask) == 0) return value | static_cast<uint64_t>(first & (mask - 1)) << (8 * i);
    value |= static_cast<uint64_t>(Byte()) << (8 * i);
  }
  return value;
}

uint32_t SevenZipReader::Uint32() {
  const uint8_t* at = Take(4);
  if (at == nullptr) return 0;
  // The cast keeps a high fourth byte out of int's sign bit.
  return at[0] | at[1] << 8 | at[2] << 16 | static_cast<uint32_t>(at[3]) << 24;
}

uint64_t SevenZipReader::Uint64() {
  const uint8_t* at = Take(8);
  if (at == nullptr) return 0;
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | at[i];
  return value;
}

uint64_t CountBits(const uint8_t* bits, uint64_t count) {
  uint64_t set = 0;
  for (uint64_t i = 0; i < count / 8; ++i) set += static_cast<uint64_t>(__builtin_popcount(bits[i]));
  // Padding bits stay uncounted: for count 10, only bits 8 and 9 are tested here.
  for (uint64_t i = count / 8 * 8; i < count; ++i) set += BitAt(bits, i);
  return set;
}

}  // namespace dv
