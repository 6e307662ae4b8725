/*
 * Checks the text helpers: date formatting, hex bytes, trimming, upper-casing and padding. Dates
 * are held against fixed strings first, then against text rebuilt from UnpackDateTime's fields by
 * a local padding function. That function has its own test, since the date sweep is only as good
 * as its reference.
 */
#include "support/text.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace dv {
namespace {

// The number right-aligned in `width` with zeros for the blanks, as printf
// would pad it: the reference the date text is held against.
std::string ZeroPadded(int16_t number, int16_t width) {
  char text[32];
  const int w = width > 20 ? 20 : width;
  // A negative `*` width would mean left-aligned, so it becomes 0; the cap of 20 keeps the text
  // within the buffer.
  std::snprintf(text, sizeof text, "%*d", w > 0 ? w : 0, static_cast<int>(number));
  std::string s(text);
  // Blanks ahead of a sign turn to zeros too: -5 in width 3 is " -5", then "0-5".
  for (int i = 0; i < w && i < static_cast<int>(s.size()); ++i)
    if (s[i] == ' ') s[i] = '0';
  return s;
}

TEST(Text, ZeroPaddedKeepsSignAndNeverCuts) {
  struct Case { int16_t n, w; const char* want; } cases[] = {
      {7, 2, "07"}, {0, 2, "00"}, {1995, 4, "1995"}, {123, 2, "123"},
      {0, 0, "0"},  {-5, 3, "0-5"}, {-5, 2, "-5"},
  };
  for (const auto& c : cases) EXPECT_EQ(ZeroPadded(c.n, c.w), c.want) << c.n << " w" << c.w;
}

TEST(Text, FormatDateTimeShowsFieldsAsStored) {
  EXPECT_EQ(FormatDateTime(0), "00.00.1980-00:00:00");
  EXPECT_EQ(FormatDateTime(static_cast<PackedDateTime>(0xFFFFFFFF)), "31.15.2107-31:63:62");
  DateTimeParts p;
  p.Year = 2001; p.Month = 3; p.Day = 1; p.Hour = 12; p.Min = 30; p.Sec = 44;
  EXPECT_EQ(FormatDateTime(PackDateTime(p)), "01.03.2001-12:30:44");
  // Seconds are stored halved, so 29 reads as 58.
  EXPECT_EQ(FormatDateTime(29), "00.00.1980-00:00:58");
  // Every value reads as its fields, each zero-padded to its width.
  for (uint32_t v = 0x12345677u, i = 0; i < 20000; ++i, v = v * 1664525u + 1013904223u) {
    // Unsigned wrap-around gives the same varied values each run, impossible dates included.
    const DateTimeParts q = UnpackDateTime(static_cast<PackedDateTime>(v));
    auto z = [](unsigned n, int w) { return ZeroPadded(static_cast<int16_t>(n), static_cast<int16_t>(w)); };
    ASSERT_EQ(FormatDateTime(static_cast<PackedDateTime>(v)),
              z(q.Day, 2) + "." + z(q.Month, 2) + "." + z(q.Year, 4) + "-" + z(q.Hour, 2) + ":" + z(q.Min, 2) +
                  ":" + z(q.Sec, 2));
  }
}

TEST(Text, HexTrimUpperPad) {
  EXPECT_EQ(HexByte(0), "00");
  EXPECT_EQ(HexByte(10), "0A");
  EXPECT_EQ(HexByte(123), "7B");
  EXPECT_EQ(HexByte(255), "FF");
  EXPECT_EQ(TrimBlanks(""), "");
  // The explicit length keeps the embedded NUL, which is trimmed like a blank.
  EXPECT_EQ(TrimBlanks(std::string("\t \0\r", 4)), "");
  EXPECT_EQ(TrimBlanks("\tab c\r\n"), "ab c");
  EXPECT_EQ(TrimBlanks(" x\xFF"), "x\xFF");
  // The literal is split because the hex escape would otherwise take in the "e".
  EXPECT_EQ(UpperCaseUmlaut("stra\xE1" "e"), "STRA\xE1" "E");
  EXPECT_EQ(UpperCaseUmlaut("\x84\x94\x81"), "\x8E\x99\x9A");
  EXPECT_EQ(PadUpper("", 30), std::string(30, ' '));
  EXPECT_EQ(PadUpper("abc", 5), "ABC  ");
  EXPECT_EQ(PadUpper(std::string(40, 'n'), 30), std::string(40, 'N'));
  EXPECT_EQ(PadUpper("abc", 0), "ABC");
}

}  // namespace
}  // namespace dv
