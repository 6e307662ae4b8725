// Host text on Windows: the WTF-8 of UTF-16 names, which brings back every
// name the file system holds, unpaired surrogates too; the program sees
// them as the placeholder.
#include <gtest/gtest.h>

#include <string>

#include "support/win/host.h"

namespace dv {
namespace {

struct Case {
  std::wstring wide;
  std::string wtf8;
  std::string program;  // 850
};

TEST(WinHostText, UnpairedSurrogatesSurviveTheRoundTrip) {
  const Case cases[] = {
      {L"a\x00E4.zip", "a\xC3\xA4.zip", "a\x84.zip"},
      {L"x\xDC00.zip", "x\xED\xB0\x80.zip", "x?.zip"},                   // a low one alone
      {L"d\xD800", "d\xED\xA0\x80", "d?"},                               // a high one at the end
      {L"\xD800\xD800", "\xED\xA0\x80\xED\xA0\x80", "??"},               // two high ones
      {L"\xDC00\xD800", "\xED\xB0\x80\xED\xA0\x80", "??"},               // a pair the wrong way round
      {L"\xD83D\xDE00.arj", "\xF0\x9F\x98\x80.arj", "?.arj"},            // a pair: one code point
  };
  for (const Case& c : cases) {
    const std::string wtf8 = host::Wtf8FromWide(c.wide);
    EXPECT_EQ(wtf8, c.wtf8) << c.program;
    EXPECT_EQ(host::WideFromWtf8(wtf8), c.wide) << c.program;
    EXPECT_EQ(host::ToProgramText(wtf8), c.program);
  }
  // The absolute form every file call gets keeps such a name as it is.
  EXPECT_EQ(host::ApiPath(host::Wtf8FromWide(L"C:\\t\\d\xD800\\x\xDC00.zip")), L"\\\\?\\C:\\t\\d\xD800\\x\xDC00.zip");
  // Bytes that are no WTF-8 at all stand for U+FFFD, one each.
  EXPECT_EQ(host::WideFromWtf8("a\xFF\xC3"), L"a\xFFFD\xFFFD");
}

}  // namespace
}  // namespace dv
