/*
 * Checks Crc32 and Crc32Continue against a slow bit-at-a-time reference, for lengths 0 to 300,
 * whole and split in two.
 */
#include "support/crc32.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace dv {
namespace {

uint32_t BitByBit(const uint8_t* data, size_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  // With no input this cancels the start value, so empty data gives 0.
  return crc ^ 0xFFFFFFFFu;
}

TEST(Crc32, KnownValueEveryLengthAndInPieces) {
  const std::string check = "123456789";
  EXPECT_EQ(Crc32(reinterpret_cast<const uint8_t*>(check.data()), check.size()), 0xCBF43926u);
  EXPECT_EQ(Crc32(nullptr, 0), 0u);
  std::vector<uint8_t> bytes(300);
  // The shifted term breaks the repeat after 256 bytes: byte 0 is 0, byte 256 is 32.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + (i >> 3));
  for (size_t size = 0; size <= bytes.size(); ++size) {
    const uint32_t whole = BitByBit(bytes.data(), size);
    ASSERT_EQ(Crc32(bytes.data(), size), whole) << size;
    for (size_t cut : {size_t{0}, size / 3, size / 2 + 1, size}) {
      // Only size 0 is skipped here, where size / 2 + 1 gives 1.
      if (cut > size) continue;
      EXPECT_EQ(Crc32Continue(Crc32(bytes.data(), cut), bytes.data() + cut, size - cut), whole) << size << " " << cut;
    }
  }
}

}  // namespace
}  // namespace dv
