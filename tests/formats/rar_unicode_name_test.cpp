#include "formats/rar_unicode_name.h"

#include <gtest/gtest.h>

#include <string>

namespace dv {
namespace {

std::string Decode(const std::string& plain, const std::string& encoded) {
  const std::string field = plain + '\0' + encoded;
  return RarUnicodeName(reinterpret_cast<const uint8_t*>(field.data()), field.size());
}

// Each operation of the encoded part, and what bounds it. Names come out in
// 850 (u-umlaut 0x81, U-umlaut 0x9A, e-acute 0x82; '?' for what 850 lacks).
TEST(RarUnicodeName, Operations) {
  struct Case { const char* what; std::string plain, encoded, name; } cases[] = {
      {"op 0: a low byte", "x", std::string("\x00\x00" "a\xFC", 4), "a\x81"},
      {"op 1: the shared high byte", "?abc", std::string("\x04\x40" "\x43" "abc", 6), "?abc"},
      {"op 2: a whole unit", "e", std::string("\x00\x80\xE9\x00", 4), "\x82"},
      {"op 3: a run copied from the OEM name", "abcdef", std::string("\x00\xC0\x02X", 4), "abcdX"},
      {"op 3: a corrected run, never past the OEM name", "A", std::string("\x00\xC0\x80\xBB", 4), "\x81"},
      {"a surrogate pair is one character", "??", std::string("\x00\xA0\x35\xD8\x00\xDC" "a", 7), "?a"},
      {"a lone surrogate", "?a", std::string("\x00\x80\x35\xD8" "a", 5), "?a"},
      {"U+0000 ends the name", "ab", std::string("\x00\x00" "a\x00" "b", 5), "a"},
      {"a cut operation is dropped, nothing left: the OEM name", "plain", std::string("\x00\x80\xE9", 3), "plain"},
      {"nothing encoded: the OEM name", "plain", "", "plain"},
      {"only the high byte: the OEM name", "plain", std::string("\x04", 1), "plain"},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.plain, c.encoded), c.name) << c.what;
}

TEST(RarUnicodeName, WithoutZeroByteTheFieldIsUtf8) {
  const std::string utf8 = "M\xC3\xBCll.txt", latin1 = "M\xFCll.txt";
  EXPECT_EQ(RarUnicodeName(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size()), "M\x81ll.txt");
  EXPECT_EQ(RarUnicodeName(reinterpret_cast<const uint8_t*>(latin1.data()), latin1.size()), latin1);
}

// A run of 129 units from a two-byte operation, again and again: the name
// stays bounded by the OEM name it repeats.
TEST(RarUnicodeName, RunsAreBoundedByTheOemName) {
  std::string encoded(1, '\0');
  for (int i = 0; i < 1000; ++i) encoded += std::string("\xFF\x7F\x7F\x7F\x7F", 5);
  EXPECT_EQ(Decode(std::string(300, 'a'), encoded), std::string(300, 'a'));
}

}  // namespace
}  // namespace dv
