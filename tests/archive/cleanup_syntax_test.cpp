#include "archive/cleanup_syntax.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace dv
