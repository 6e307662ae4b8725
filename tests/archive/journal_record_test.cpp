// A journal line read back gives the record written, whatever bytes the
// path holds; a line that is no journal's is refused with its reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/journal_record.h"
#include "support/platform.h"

namespace dv {
namespace {

JournalRecord Record(const std::string& path) {
  JournalRecord r;
  r.Path = path;
  r.Id = {2049, 1835};
  r.Format = "ZIP";
  r.OldNs = -1;  // a moment before 1970, to the nanosecond
  r.HasNew = true;
  r.NewNs = 1263124800000000001;
  r.Member = "M\x81.TXT";
  r.MemberDate = "10.01.2010-12:00:00";
  r.Changed = true;
  return r;
}

// The paths are POSIX ones: a line's path must be absolute as the host
// writes it, and Windows makes "/x" into "C:\x".
#ifndef _WIN32
TEST(JournalRecord, EveryPathComesBackByteForByte) {
  std::vector<std::string> paths;
  for (int b = 1; b <= 0xFF; ++b) paths.push_back(std::string("/a") + static_cast<char>(b) + "z");
  for (const char* odd : {"/\\u0000", "/\\\\u0000", "/\\udc80", "/\\\\udc80\xff", "/\xED\xA0\x80", "/\xC0\xAF",
                          "/\xF4\x90\x80\x80", "/\xE2\x82\xAC", "/\"\\\n\r\t", "/\x80\x80\x80"})
    paths.push_back(odd);
  for (const std::string& path : paths) {
    const std::string line = JournalLine(Record(path));
    ASSERT_EQ(line.back(), '\n');
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line";
    JournalRecord back;
    std::string why;
    ASSERT_EQ(ReadJournalLine(line.substr(0, line.size() - 1), back, why), LineKind::Record) << line << why;
    EXPECT_EQ(back.Path, path) << line;
    EXPECT_EQ(back.OldNs, -1);
    EXPECT_EQ(back.NewNs, 1263124800000000001);
    EXPECT_EQ(back.Id, (FileId{2049, 1835}));
  }
  // The surrogates as Python's surrogateescape writes them.
  EXPECT_NE(JournalLine(Record("/\xFF\x80")).find("\"path\":\"/\\udcff\\udc80\""), std::string::npos);
  EXPECT_NE(JournalLine(Record("/x")).find("\"old\":\"1969-12-31T23:59:59.999999999Z\""), std::string::npos);
  EXPECT_NE(JournalLine(Record("/x")).find("\"member\":\"M\xC3\xBC.TXT\""), std::string::npos);
}

#endif

TEST(JournalRecord, ForeignLinesAreRefused) {
  const std::string good = JournalLine(Record(AbsoluteHostPath("x")));
  const auto without = [&good](const char* field, const char* next) {
    return good.substr(0, good.find(field)) + good.substr(good.find(next));
  };
  const struct {
    std::string Line;
    std::string Why;
  } cases[] = {
      {"", "kein JSON"},
      {"{\"path\":", "kein JSON"},
      {"\"text\"", "kein Eintrag eines Journals"},
      {without(",\"dev\"", ",\"ino\""), "Feld fehlt oder falsch : dev"},
      {without(",\"error\"", "}"), "Feld fehlt oder falsch : error"},
      {"{\"path\":\"\\ud800\"}", "kein JSON"},  // a high surrogate alone is no name of ours
      {"{\"path\":\"\\u0000\"}", "enth\x84lt NUL"},
      {"{\"path\":\"relative\"}", "Feld fehlt oder falsch : path"},
      {good.substr(0, good.find(",\"dev\"")) + ",\"dev\":-1" + good.substr(good.find(",\"ino\"")),
       "Feld fehlt oder falsch : dev"},
      {good.substr(0, good.find(",\"new_ns\"")) + ",\"new_ns\":null" + good.substr(good.find(",\"old\":")),
       "Feld fehlt oder falsch : new_ns"},  // a change without its new time
  };
  for (const auto& c : cases) {
    JournalRecord r;
    std::string why;
    EXPECT_EQ(ReadJournalLine(c.Line, r, why), LineKind::Refused) << c.Line;
    EXPECT_EQ(why, c.Why) << c.Line;
  }
  JournalRecord r;
  std::string why;
  EXPECT_EQ(ReadJournalLine("{\"summary\":{\"files\":1}}", r, why), LineKind::Summary);
}

}  // namespace
}  // namespace dv
