#include "archive/cleanup_syntax.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace dv {
namespace {

// Every field a CALL line may carry comes back as it went in (a control
// character and a '"' as the placeholder '?'), and the line keeps exactly its
// fields whatever they hold.
TEST(CleanupSyntax, FieldsComeBackExactly) {
  const std::vector<std::string> fields = {
      "C:\\TOOLS\\ZIP_WORK", "1", "", "OLD.ZIP", " ", "two  blanks", "a,b", "a;b", "a=b",
      "a&b", "a|b", "a<b", "a>b", "a^b", "100%", "%PATH%", "!x!", "(x)", "\x84\x94\x81\xE1",
      " leading", "trailing ", "\\A B&C\\", "a&b c", "^\"^", "%%", std::string(200, 'n'),
  };
  std::string line;
  for (const std::string& f : fields) line += QuoteCleanupField(f) + " ";
  std::vector<std::string> back;
  std::string problem;
  ASSERT_TRUE(SplitCleanupFields(line, back, problem)) << problem << "\n" << line;
  std::vector<std::string> expected = fields;
  expected[expected.size() - 3] = "^?^";  // '"' cannot travel
  EXPECT_EQ(back, expected) << line;

  const std::string controls = QuoteCleanupField("a\tb\r\nc\x1A");
  EXPECT_EQ(controls, "\"a?b??c?\"");
  // A quoted folder never ends in \" (a quote to a program's argument
  // reading): its closing backslash goes doubled, and comes back as one.
  EXPECT_EQ(QuoteCleanupField("C:\\sub dir\\"), "\"C:\\sub dir\\\\\"");
  EXPECT_EQ(QuoteCleanupField("C:\\ARC\\"), "C:\\ARC\\");
  std::vector<std::string> handWritten;
  std::string problem2;
  ASSERT_TRUE(SplitCleanupFields("W 1 \"C:\\a b\\\" x", handWritten, problem2));
  EXPECT_EQ(handWritten[2], "C:\\a b\\");  // as older files wrote it
}

TEST(CleanupSyntax, WhatNoWriterWritesIsRefused) {
  const char* const refused[] = {
      "W 1 a %PATH%",       // a variable
      "W 1 a b & del *",    // a second command
      "W 1 a b | sh",       // a pipe
      "W 1 a b > out",      // a redirection
      "W 1 a b^",           // an escape of nothing
      "W 1 \"a b",          // an open quote
      "W 1 \"%\" b",        // a variable inside quotes too
  };
  for (const char* text : refused) {
    std::vector<std::string> fields;
    std::string problem;
    EXPECT_FALSE(SplitCleanupFields(text, fields, problem)) << text;
    EXPECT_FALSE(problem.empty()) << text;
  }
}

// The exact place comes back byte for byte, every byte 0x01-0xFF in each
// field included, and nothing in the comment is printable but what is safe.
TEST(ExactPlaceComment, EveryByteComesBack) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  const struct {
    std::string start, below, name, text;
  } cases[] = {
      {"/srv/arc/", "sub/inner", "OLD.ZIP", "REM @ /srv/arc/ sub/inner OLD.ZIP"},
      {"", "", "a b.zip", "REM @ . . a%20b.zip"},
      {".", "x", "%\"^&|<>.zip", "REM @ %2E x %25%22%5E%26%7C%3C%3E.zip"},
      {"tree/", "\xD0\x9E\x01", "\xFF", "REM @ tree/ %D0%9E%01 %FF"},
      {all, all, all, ""},
  };
  for (const auto& c : cases) {
    const std::string line = ExactPlaceComment(c.start, c.below, c.name);
    if (!c.text.empty()) {
      EXPECT_EQ(line, c.text);
    }
    for (const char ch : line) EXPECT_TRUE(ch >= 0x20 && ch < 0x7F && !std::strchr("\"^&|<>", ch)) << line;
    std::string start, below, name;
    ASSERT_TRUE(ReadExactPlaceComment(line, start, below, name)) << line;
    EXPECT_EQ(start, c.start);
    EXPECT_EQ(below, c.below);
    EXPECT_EQ(name, c.name);
    ASSERT_TRUE(ReadExactPlaceComment("@ " + line, start, below, name)) << "as cmd.exe reads it";
  }
}

TEST(ExactPlaceComment, WhatTheProgramDoesNotWriteIsRefused) {
  const char* const refused[] = {
      "REM @ a b",             // two fields
      "REM @ a b c d",         // four
      "REM @ a  b c",          // an empty field
      "REM @ a b c ",          // a blank behind
      "REM @ a b c%2",         // an escape cut short
      "REM @ a b c%zz",        // no escape
      "REM @ a b %41",         // an escape of what needs none
      "REM @ a b \"c\"",       // a byte that needs one
      "REM @ a b \xE4",        // a byte outside ASCII unescaped
      "REM @ a b .",           // no name
      "REM @a b c",            // not the comment at all
  };
  for (const char* line : refused) {
    std::string start, below, name;
    EXPECT_FALSE(ReadExactPlaceComment(line, start, below, name)) << line;
  }
  EXPECT_TRUE(IsExactPlaceComment("rem @ x"));
  EXPECT_FALSE(IsExactPlaceComment("REM @x"));
  EXPECT_FALSE(IsExactPlaceComment("REM other"));
}

}  // namespace
}  // namespace dv
