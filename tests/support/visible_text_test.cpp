#include "support/visible_text.h"

#include <gtest/gtest.h>

#include <string>

namespace dv {
namespace {

// Lines are checked eight bytes at a time: every byte value is tried at
// every place of texts around that width, among plain letters and among
// bytes from 0x80 on (which are no control bytes, whatever their low bits).
TEST(VisibleText, EveryControlByteIsFoundWhereverItStands) {
  for (const char filler : {'a', '\x80', '\xFF', '\x9F'}) {
    for (size_t size = 1; size <= 18; ++size) {
      EXPECT_FALSE(HasControlBytes(std::string(size, filler))) << size;
      for (size_t at = 0; at < size; ++at) {
        for (int b = 0; b < 256; ++b) {
          std::string text(size, filler);
          text[at] = static_cast<char>(b);
          ASSERT_EQ(HasControlBytes(text), IsControlByte(static_cast<char>(b)))
              << "byte " << b << " at " << at << " of " << size;
        }
      }
    }
  }
  EXPECT_FALSE(HasControlBytes(""));
  EXPECT_EQ(VisibleText("a\x1B[31mb\x7F"), "a?[31mb?");
}

}  // namespace
}  // namespace dv
