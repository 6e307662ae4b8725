#include "support/text_file.h"

#include <gtest/gtest.h>

#include <vector>

#include "testkit/files.h"

namespace dv {
namespace {

using testkit::TempFolder;

std::vector<std::string> Lines(const std::string& bytes, size_t max = 255) {
  TempFolder dir;
  TextFile f;
  EXPECT_EQ(f.Open(dir.Write("T.DAT", bytes).string()), 0);
  std::vector<std::string> lines;
  while (!f.AtEnd()) lines.push_back(f.ReadLine(max));
  f.Close();
  return lines;
}

using L = std::vector<std::string>;

TEST(TextFile, LineEndsAndTheEndMark) {
  EXPECT_EQ(Lines("a\r\nb\r\n"), (L{"a", "b"}));
  EXPECT_EQ(Lines("a\nb\n"), (L{"a", "b"}));           // as Linux editors write it
  EXPECT_EQ(Lines("a\nb\r\nc"), (L{"a", "b", "c"}));  // mixed
  EXPECT_EQ(Lines("a\rb"), (L{"a", "b"}));              // CR alone ends a line
  EXPECT_EQ(Lines("a\r\n\r\n"), (L{"a", ""}));
  EXPECT_EQ(Lines("a\n\n"), (L{"a", ""}));
  EXPECT_EQ(Lines("a\r\r\nb"), (L{"a", "", "b"}));
  EXPECT_EQ(Lines("a\n\rb"), (L{"a", "", "b"}));       // LF then CR: two line ends
  EXPECT_EQ(Lines("a\r\nb\x1A" "c\r\n"), (L{"a", "b"}));
  EXPECT_EQ(Lines("\x1A" "a\r\n"), L{});
  EXPECT_EQ(Lines(""), L{});
}

TEST(TextFile, LongLinesAreCutAndTheirRestSkipped) {
  const std::string longLine(300, 'x');
  const L got = Lines(longLine + "\r\nnext\r\n");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], std::string(255, 'x'));
  EXPECT_EQ(got[1], "next");
  EXPECT_EQ(Lines("abcdef\r\n", 3), (L{"abc"}));
}

TEST(TextFile, Utf8IsReadAs850AndOtherBytesAsTheyAre) {
  EXPECT_EQ(Lines("M\xC3\xBCller.txt\r\n\xC3\x84RGER\r\n"), (L{"M\x81ller.txt", "\x8ERGER"}));
  EXPECT_EQ(Lines("M\x81ller.txt\r\n"), (L{"M\x81ller.txt"}));        // already 850
  // The lone 0x81 is no valid UTF-8, so the file as a whole counts as bytes and even the valid
  // pair C3 BC in the first line stays unconverted.
  EXPECT_EQ(Lines("M\xC3\xBCller\r\n\x81\r\n"), (L{"M\xC3\xBCller", "\x81"}));  // mixed: bytes
  // Junk behind the end mark does not stop the conversion of the text.
  EXPECT_EQ(Lines("\xC3\xBC\r\n\x1A\xFF"), (L{"\x81"}));
}

TEST(TextFile, MissingFileGivesNotFound) {
  TempFolder dir;
  TextFile f;
  EXPECT_EQ(f.Open(dir.HostOf("NONE.DAT")), 2);
  EXPECT_TRUE(f.AtEnd());
  EXPECT_NE(f.Open(dir.Path().string()), 0);  // a folder is no text file
}

}  // namespace
}  // namespace dv
