#include "support/codepage.h"

#include <gtest/gtest.h>

namespace dv {
namespace {

TEST(CodePage, EveryByteSurvivesTheRoundTripThroughUtf8) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string utf8 = Utf8From850(all);
  EXPECT_TRUE(IsMultiByteUtf8(utf8));
  EXPECT_EQ(Cp850FromUtf8(utf8), all);
}

TEST(CodePage, KnownCharactersBothWays) {
  struct Case { const char* cp850; const char* utf8; } cases[] = {
      {"\x8E" "ndern ?", "\xC3\x84ndern ?"},  // Ä
      {"\x84\x94\x81\xE1", "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F"},  // äöüß
      {"\xC9\xCD\xBB", "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97"},  // box drawing
      {"\xD5", "\xC4\xB1"},  // dotless i, where 850 differs from 437
      {"\r\n\x1A", "\r\n\x1A"},  // controls stay themselves
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8From850(c.cp850), c.utf8) << c.utf8;
    EXPECT_EQ(Cp850FromUtf8(c.utf8), c.cp850) << c.utf8;
  }
}

TEST(CodePage, WhatCp850LacksOrIsNoUtf8NeverFails) {
  EXPECT_EQ(Cp850FromUtf8("\xE6\x97\xA5.zip"), "?.zip");    // CJK: placeholder
  EXPECT_EQ(Cp850FromUtf8("\xF0\x9F\x98\x80"), "?");        // beyond the BMP
  EXPECT_EQ(Cp850FromUtf8("caf\xE9"), "caf\x82");           // lone Latin-1 é
  EXPECT_EQ(Cp850FromUtf8("\xC3"), "\xC7");                 // truncated: Latin-1 Ã
  EXPECT_EQ(Cp850FromUtf8("\xC0\xAF"), "\xB7\xEE");  // overlong "/" is no "/": two Latin-1 bytes
  EXPECT_EQ(Cp850FromUtf8("\xED\xA0\x80").size(), 3u);      // a surrogate is three bytes
}

TEST(CodePage, MultiByteUtf8IsRecognisedOnlyWhenWellFormed) {
  struct Case { const char* text; bool want; } cases[] = {
      {"", false}, {"plain ascii\r\n", false}, {"M\xC3\xBCller", true},
      {"M\x81ller", false}, {"ok \xC3\xBC then \xFF", false}, {"\xE2\x82", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsMultiByteUtf8(c.text), c.want) << c.text;
}

// ASCII is passed over eight bytes at a time: a byte above 0x7F is found at
// every place, before, inside and behind the whole words.
TEST(CodePage, TheFirstNonAsciiByteIsFoundWhereverItStands) {
  for (size_t size = 0; size <= 19; ++size) {
    const std::string ascii(size, 'a');
    EXPECT_EQ(AsciiPrefixLength(ascii.data(), size), size);
    EXPECT_FALSE(IsMultiByteUtf8(ascii));
    for (size_t at = 0; at < size; ++at) {
      std::string text = ascii;
      text[at] = '\x80';
      EXPECT_EQ(AsciiPrefixLength(text.data(), size), at) << size << " " << at;
      EXPECT_FALSE(IsMultiByteUtf8(text)) << size << " " << at;  // a lone continuation byte
      if (at + 1 < size) {
        text[at] = '\xC3';
        text[at + 1] = '\xBC';
        EXPECT_TRUE(IsMultiByteUtf8(text)) << size << " " << at;
      }
    }
  }
}

}  // namespace
// What cmd.exe reads alike in every code page and under CALL: printable
// ASCII but the placeholder, '%', '!', '^' and '"'.
TEST(CodePage, WhatCmdCouldMisread) {
  for (const char* safe : {"OLD.ZIP", "a b&c (1).zip", "C:\\Meine Archive\\", "x;y,z=~#$'@`{}[]+-_.zip", ""})
    EXPECT_FALSE(CmdCouldMisread(safe)) << safe;
  for (const char* misread : {"??.zip", "100%.zip", "bang!.zip", "c^d.zip", "\"q\".zip", "S\xC6o.zip",
                              "M\x81ller", "tab\there", "del\x7F"})
    EXPECT_TRUE(CmdCouldMisread(misread)) << misread;
}

}  // namespace dv
