#include "formats/lzh_scanner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "testkit/dates.h"
#include "testkit/memory_byte_file.h"
#include "support/platform.h"
#include "support/text.h"
#include "testkit/lzh_builder.h"
#include "testkit/files.h"
#include "testkit/test_scan.h"

namespace dv {
namespace {

using testkit::LzhBuilder;
using Member = LzhBuilder::Member;

using testkit::Packed;

// The packed size is both the size field and the amount of data that follows. A test that wants
// the claim without the data clears WithData afterwards.
Member Dos(const std::string& name, PackedDateTime date, uint32_t packed = 0) {
  Member m;
  m.Name = name;
  m.Date = date;
  m.Packed = packed;
  return m;
}

// Directory and name stay apart because level 2 stores them in separate extended headers, which
// the scanner has to join.
Member Unix(const std::string& name, const std::string& dir, int64_t seconds, uint32_t packed = 0) {
  Member m;
  m.Name = name;
  m.Dir = dir;
  m.UnixTime = seconds;
  m.Packed = packed;
  return m;
}

constexpr int64_t kBeta = 1189374330;  // 2007-09-09 21:45:30 UTC

// Level-2 times are UTC: the tests read them in UTC, so a DOS field and a
// Unix time of the same moment compare equal.
class LzhScan : public ::testing::Test {
 protected:
  void SetUp() override {
    Reset();
    CaptureOutput(&out);
  }
  void TearDown() override { CaptureOutput(nullptr); }
  void Reset() {
    scan_.NextFile();
    scan_.Rules().Verbose = false;
    scan_.IgnoreList.clear();
    scan_.Rules().Window.Upper = Packed(2026, 12, 22, 12, 0, 0);
    out.clear();
  }

  PackedDateTime Run(const std::vector<uint8_t>& bytes, int64_t start = 0) {
    scan_.NextFile();  // a fresh file, as the handler gives every scan
    MemoryByteFile file(bytes.data(), bytes.size());
    return ScanLzh(file, scan_.Ctx, start, static_cast<int32_t>(bytes.size()));
  }

  testkit::TestScan scan_;
  std::string out;

 private:
  // As a member it is in place before SetUp and stays until after TearDown, so it covers the whole
  // scan.
  testkit::ScopedZone zone_{"UTC"};
};

TEST_F(LzhScan, EndByteEndsTheWalkAndItsAbsenceIsAnError) {
  LzhBuilder b;
  b.Level0(Dos("alpha.txt", Packed(2002, 4, 1, 10), 7));
  b.Level0(Dos("docs/file_id.diz", Packed(2003, 3, 3), 3));  // ignored, though newest
  b.Level0(Dos("beta.txt", Packed(2007, 9, 9, 21, 45, 30), 12));
  b.Level0(Dos("again.txt", Packed(2007, 9, 9, 21, 45, 30)));  // same date: the first keeps the name
  b.Level0(Dos("old/file_id.diz", Packed(2001, 1, 1)));         // ignored, and older than the newest
  scan_.IgnoreList = {"FILE_ID.DIZ"};
  std::vector<uint8_t> open = b.Bytes();
  b.End();

  EXPECT_EQ(Run(b.Bytes()), Packed(2007, 9, 9, 21, 45, 30));
  EXPECT_EQ(scan_.Scan().FileCount, 3u);
  EXPECT_EQ(scan_.Scan().NewestName, "BETA.TXT");
  EXPECT_FALSE(scan_.Scan().FormatError);

  Reset();
  scan_.IgnoreList = {"FILE_ID.DIZ"};
  EXPECT_EQ(Run(open), Packed(2007, 9, 9, 21, 45, 30));
  EXPECT_EQ(scan_.Scan().FileCount, 3u);
  EXPECT_TRUE(scan_.Scan().FormatError);  // the last data reach exactly to the end
  EXPECT_EQ(out, "");
}

TEST_F(LzhScan, SizePastTheEndRunsTheMemberStepFirst) {
  LzhBuilder b;
  Member m = Dos("big.bin", Packed(2000, 1, 1), 5000);
  m.WithData = false;
  b.Level0(Dos("a", Packed(1999, 1, 1), 2)).Level0(m);
  EXPECT_EQ(Run(b.Bytes()), Packed(2000, 1, 1));
  EXPECT_EQ(scan_.Scan().FileCount, 2u);
  EXPECT_TRUE(scan_.Scan().FormatError);
}

TEST_F(LzhScan, EveryHeaderIsListedBeforeAnyTest) {
  LzhBuilder b;
  b.Level0(Dos("future.txt", Packed(2030, 1, 1)));
  b.Level0(Dos("readme.txt", Packed(1994, 6, 15, 10, 20, 30)));
  b.Level0(Dos("nomonth", Packed(1999, 0, 1)));
  b.Level0(Dos("start", 0x210000));
  Member dir = Dos("subdir", Packed(1998, 1, 1));
  dir.Method = "-lhd-";
  b.Level0(dir).End();
  scan_.Rules().Verbose = true;
  scan_.IgnoreList = {"README.TXT"};

  EXPECT_EQ(Run(b.Bytes()), Packed(1998, 1, 1));
  EXPECT_EQ(out,
            "FUTURE.TXT                     01.01.2030-00:00:00\r\n"
            "README.TXT                     15.06.1994-10:20:30\r\n"
            "NOMONTH                        01.00.1999-00:00:00\r\n"
            "START                          01.01.1980-00:00:00\r\n"
            "SUBDIR                         01.01.1998-00:00:00\r\n");
  EXPECT_EQ(scan_.Scan().FileCount, 1u);  // the directory, counted as a file
  EXPECT_EQ(scan_.Scan().DirCount, 0u);
  EXPECT_EQ(scan_.Scan().NewestName, "SUBDIR");
}

TEST_F(LzhScan, NameLengths) {
  struct Case { size_t length; size_t listed; size_t kept; } cases[] = {
      {0, 0, 0}, {100, 100, 80}, {120, 100, 80}, {30, 30, 30}};
  for (const Case& c : cases) {
    Reset();
    scan_.Rules().Verbose = true;
    std::string name(c.length, 'x');
    if (c.length > 100) name[100] = '!';  // never read
    LzhBuilder b;
    b.Level0(Dos(name, Packed(2000, 1, 1))).End();
    if (c.length > 100) b.Bytes()[0] = 0xFF;  // header size stays a byte
    Run(b.Bytes());
    const std::string padded = std::string(c.listed, 'X') + std::string(c.listed < 30 ? 30 - c.listed : 0, ' ');
    EXPECT_EQ(out.substr(0, padded.size() + 1), padded + " ") << c.length;
    EXPECT_EQ(scan_.Scan().NewestName, std::string(c.kept, 'X')) << c.length;
    EXPECT_EQ(scan_.Scan().FileCount, 1u) << c.length;
  }
}

TEST_F(LzhScan, LevelTwoReadsUnixTimeAndExtendedNames) {
  LzhBuilder b;
  b.Level2(Unix("top.txt", "", kBeta - 86400, 10));
  b.Level2(Unix("history.txt", "docs\\old\\", kBeta, 8));
  b.Level2(Unix("", "docs\\", kBeta - 60));                 // a directory entry
  b.Level2(Unix("manual.txt", "docs", kBeta - 120, 27));    // no closing separator
  b.Level0(Dos("level0.txt", Packed(2007, 9, 9, 21, 45, 28), 4));  // levels mix
  b.End();
  scan_.Rules().Verbose = true;

  EXPECT_EQ(Run(b.Bytes()), Packed(2007, 9, 9, 21, 45, 30));
  EXPECT_FALSE(scan_.Scan().FormatError);  // the end byte after a level-2 header is not taken for one
  EXPECT_EQ(scan_.Scan().FileCount, 5u);
  EXPECT_EQ(scan_.Scan().NewestName, "DOCS\\OLD\\HISTORY.TXT");
  EXPECT_EQ(out,
            "TOP.TXT                        08.09.2007-21:45:30\r\n"
            "DOCS\\OLD\\HISTORY.TXT           09.09.2007-21:45:30\r\n"
            "DOCS\\                          09.09.2007-21:44:30\r\n"
            "DOCS\\MANUAL.TXT                09.09.2007-21:43:30\r\n"
            "LEVEL0.TXT                     09.09.2007-21:45:28\r\n");
}

TEST_F(LzhScan, LevelTwoJoinsDirectoryAndNameWithOneSeparator) {
  const struct {
    const char* dir;  // '\\' is stored as the separator byte, '/' as it stands
    const char* file;
    const char* name;
  } cases[] = {
      {"unix/", "c.txt", "UNIX\\C.TXT"},     {"docs\\", "a.txt", "DOCS\\A.TXT"},
      {"docs", "a.txt", "DOCS\\A.TXT"},      {"a/b", "c.txt", "A\\B\\C.TXT"},
      {"docs\\", "", "DOCS\\"},             {"docs", "", "DOCS\\"},
      {"docs/", "", "DOCS\\"},               {"", "a.txt", "A.TXT"},
  };
  for (const auto& c : cases) {
    Reset();
    LzhBuilder b;
    b.Level2(Unix(c.file, c.dir, kBeta)).End();
    EXPECT_EQ(Run(b.Bytes()), Packed(2007, 9, 9, 21, 45, 30)) << c.dir << " " << c.file;
    EXPECT_EQ(scan_.Scan().NewestName, c.name) << c.dir << " " << c.file;
  }
}

TEST_F(LzhScan, LevelTwoTotalSizeWithZeroLowByteIsNoEnd) {
  Member m = Unix("padded.txt", "", kBeta, 3);
  m.TotalSize = 256;
  LzhBuilder b;
  b.Level2(m).End();
  ASSERT_EQ(b.Bytes()[0], 0);
  EXPECT_EQ(Run(b.Bytes()), Packed(2007, 9, 9, 21, 45, 30));
  EXPECT_EQ(scan_.Scan().NewestName, "PADDED.TXT");
  EXPECT_FALSE(scan_.Scan().FormatError);
}

// A block read copies only the start of a header; a level-2 header whose
// extended headers reach past it is still read whole.
TEST_F(LzhScan, LevelTwoHeaderLongerThanTheFirstBytesRead) {
  const std::string deep(300, 'd');
  LzhBuilder b;
  b.Level2(Unix("a.txt", deep + "\\", kBeta - 60, 5));
  b.Level2(Unix("b.txt", std::string(500, 'e'), kBeta, 5));
  b.End();
  std::memset(scan_.Bytes(), 0x5A, kReadBufferSize);
  scan_.Rules().Verbose = true;
  EXPECT_EQ(Run(b.Bytes()), Packed(2007, 9, 9, 21, 45, 30));
  EXPECT_EQ(scan_.Scan().FileCount, 2u);
  EXPECT_FALSE(scan_.Scan().FormatError);
  EXPECT_EQ(scan_.Scan().NewestName, std::string(80, 'E'));
  EXPECT_EQ(out, std::string(300, 'D') + "\\A.TXT 09.09.2007-21:44:30\r\n" + std::string(500, 'E') +
                     "\\B.TXT 09.09.2007-21:45:30\r\n");
}

TEST_F(LzhScan, ShortReadIsNeverTakenForALevelTwoHeader) {
  // The buffer still holds a level-2 header from before; the read delivers
  // just the end byte.
  LzhBuilder before;
  before.Level2(Unix("stale", "", kBeta, 40));
  std::memcpy(scan_.Bytes(), before.Bytes().data(), before.Bytes().size());
  EXPECT_EQ(Run({0}), 0);
  EXPECT_EQ(scan_.Scan().FileCount, 0u);
  EXPECT_FALSE(scan_.Scan().FormatError);
  EXPECT_EQ(out, "");
}

TEST_F(LzhScan, WalkThatDoesNotMoveForwardEndsSilently) {
  LzhBuilder b;
  b.Level2(Unix("a", "", kBeta)).End();
  b.Bytes()[0] = b.Bytes()[1] = 0;  // level 2, total 0
  LzhBuilder all;
  all.Level0(Dos("first", Packed(1999, 1, 1))).Raw(b.Bytes());
  scan_.Rules().Verbose = true;
  EXPECT_EQ(Run(all.Bytes()), Packed(1999, 1, 1));
  EXPECT_TRUE(scan_.Scan().FormatError);
  EXPECT_EQ(scan_.Scan().FileCount, 1u);
  EXPECT_EQ(out, "FIRST                          01.01.1999-00:00:00\r\n");
}

// Sizes are unsigned 32-bit: a size that once read as negative points far
// ahead now, past the end of the file.
TEST_F(LzhScan, HugeSizesPointPastTheEnd) {
  for (uint32_t packed : {0xFFFFFFE0u, 0x7FFFFFF0u}) {
    Reset();
    Member m = Dos("a", Packed(2000, 1, 1), packed);
    m.WithData = false;
    LzhBuilder b;
    b.Level0(Dos("first", Packed(1999, 1, 1))).Level0(m).End();
    EXPECT_EQ(Run(b.Bytes()), Packed(2000, 1, 1)) << packed;
    EXPECT_EQ(scan_.Scan().FileCount, 2u) << packed;
    EXPECT_TRUE(scan_.Scan().FormatError) << packed;
  }
}

Member Level1(const std::string& name, const std::string& dir, PackedDateTime date, int64_t unixTime = 0,
              uint32_t packed = 0) {
  Member m = Dos(name, date, packed);
  m.Dir = dir;
  m.UnixTime = unixTime;
  return m;
}

// Level 1 keeps the folder (and a long name) in extended headers, as level
// 2 does: joined to the name by one separator.
TEST_F(LzhScan, LevelOneFolderAndLongName) {
  const struct {
    const char* what;
    Member m;
    std::string name;
  } cases[] = {
      {"folder and base name", Level1("a.txt", "docs\\", Packed(2001, 1, 1)), "DOCS\\A.TXT"},
      {"folder without separator", Level1("a.txt", "docs\\sub", Packed(2001, 1, 1)), "DOCS\\SUB\\A.TXT"},
      {"folder with '/'", Level1("a.txt", "unix/", Packed(2001, 1, 1)), "UNIX\\A.TXT"},
      {"a folder entry", [] {
         Member m = Level1("", "docs\\", Packed(2001, 1, 1));
         m.Method = "-lhd-";
         return m;
       }(), "DOCS\\"},
      {"no extended header", Level1("plain.txt", "", Packed(2001, 1, 1)), "PLAIN.TXT"},
      {"a long name in its extended header", [] {
         Member m = Level1(std::string(200, 'n'), "dir\\", Packed(2001, 1, 1));
         m.NameInExtended = true;
         return m;
       }(), "DIR\\" + std::string(200, 'N')},
  };
  for (const auto& c : cases) {
    Reset();
    Member m = c.m;
    m.Packed = 5;
    LzhBuilder b;
    b.Level1(m).Level0(Dos("next.txt", Packed(2000, 1, 1))).End();
    EXPECT_EQ(Run(b.Bytes()), Packed(2001, 1, 1)) << c.what;
    EXPECT_EQ(scan_.Scan().NewestName, c.name.substr(0, 80)) << c.what;
    EXPECT_EQ(scan_.Scan().FileCount, 2u) << c.what;
    EXPECT_FALSE(scan_.Scan().FormatError) << c.what;  // the walk moved by the packed size
  }
}

// A Unix time (UTC) counts over the DOS field (the creator's wall clock):
// level 1's extended header 0x54, level 0's Unix area. The tests run in UTC.
TEST_F(LzhScan, UnixTimeOverTheDosField) {
  const PackedDateTime dos = Packed(2007, 9, 9, 23, 45, 30);  // two hours ahead, as in Berlin
  auto level0 = [&](int64_t unixTime, size_t at, uint8_t value) {
    Member m = Dos("a", dos, 2);
    m.UnixTime = unixTime;
    LzhBuilder b;
    b.Level0(m).End();
    if (at != 0) b.Bytes()[at] = value;
    return b.Bytes();
  };
  const size_t area = 22 + 1 + 2;  // behind the one-letter name and the CRC
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    PackedDateTime date;
  } cases[] = {
      {"level 1, header 0x54", LzhBuilder().Level1(Level1("a", "", dos, kBeta)).End().Bytes(),
       Packed(2007, 9, 9, 21, 45, 30)},
      {"level 1 with a folder too", LzhBuilder().Level1(Level1("a", "d\\", dos, kBeta, 3)).End().Bytes(),
       Packed(2007, 9, 9, 21, 45, 30)},
      {"level 1 without", LzhBuilder().Level1(Level1("a", "d\\", dos)).End().Bytes(), dos},
      {"level 0, Unix area; odd seconds halved", level0(kBeta + 1, 0, 0), Packed(2007, 9, 9, 21, 45, 30)},
      {"level 0, area of another kind", level0(kBeta, area, 'M'), dos},
      {"level 0, area of another version", level0(kBeta, area + 1, 1), dos},
      {"level 0, area too short", [&] {
         std::vector<uint8_t> bytes = level0(kBeta, 0, 0);
         bytes[0] -= 1;           // 11 bytes of area: the walk goes on one byte early
         bytes.erase(bytes.begin() + area + 11);
         return bytes;
       }(), dos},
  };
  for (const auto& c : cases) {
    Reset();
    EXPECT_EQ(Run(c.bytes), c.date) << c.what;
    EXPECT_EQ(scan_.Scan().FileCount, 1u) << c.what;
    EXPECT_FALSE(scan_.Scan().FormatError) << c.what;
  }
}

// Extended headers past the bytes a block read keeps are read whole; the
// buffer's earlier contents never show through.
TEST_F(LzhScan, LevelOneChainLongerThanTheFirstBytesRead) {
  std::memset(scan_.Bytes(), 0x54, kReadBufferSize);
  LzhBuilder b;
  b.Level1(Level1("a.txt", std::string(400, 'd') + "\\", Packed(2001, 1, 1), kBeta, 7)).End();
  scan_.Rules().Verbose = true;
  EXPECT_EQ(Run(b.Bytes()), Packed(2007, 9, 9, 21, 45, 30));
  EXPECT_EQ(out, std::string(400, 'D') + "\\A.TXT 09.09.2007-21:45:30\r\n");
  EXPECT_FALSE(scan_.Scan().FormatError);
}

// Level 3 is level 2 with 4-byte sizes; a header that breaks its rules,
// and every level above 3, ends the walk as a format error.
TEST_F(LzhScan, LevelThree) {
  LzhBuilder b;
  b.Level3(Unix("a.txt", "docs\\", kBeta - 60, 9));
  b.Level0(Dos("b.txt", Packed(2000, 1, 1), 1));
  const size_t third = b.Bytes().size();
  b.Level3(Unix("c.txt", "", kBeta, 2));
  b.Level3(Unix("", "empty\\", kBeta - 120));
  const std::vector<uint8_t> good = b.End().Bytes();
  scan_.Rules().Verbose = true;
  EXPECT_EQ(Run(good), Packed(2007, 9, 9, 21, 45, 30));
  EXPECT_FALSE(scan_.Scan().FormatError);
  EXPECT_EQ(scan_.Scan().FileCount, 4u);
  EXPECT_EQ(out,
            "DOCS\\A.TXT                     09.09.2007-21:44:30\r\n"
            "B.TXT                          01.01.2000-00:00:00\r\n"
            "C.TXT                          09.09.2007-21:45:30\r\n"
            "EMPTY\\                         09.09.2007-21:43:30\r\n");

  struct Case { const char* what; size_t at; uint8_t value; } bad[] = {
      {"word size 2", third, 2},
      {"total size below the base header", third + 24, 31},
      {"level 4", third + 20, 4},
      {"level 7", third + 20, 7},
  };
  for (const Case& c : bad) {
    Reset();
    std::vector<uint8_t> bytes = good;
    bytes[c.at] = c.value;
    EXPECT_EQ(Run(bytes), Packed(2007, 9, 9, 21, 44, 30)) << c.what;
    EXPECT_EQ(scan_.Scan().FileCount, 2u) << c.what;
    EXPECT_TRUE(scan_.Scan().FormatError) << c.what;
  }
}

// lhasa reads the built level-0, 1 and 3 headers as the scanner does:
// the folder joined to the name, and the Unix time over the DOS field (it
// shows hours and minutes, in the zone of the run, for recent dates).
TEST_F(LzhScan, LhasaReadsTheBuiltHeadersAlike) {
  if (std::system("command -v lha >/dev/null 2>&1") != 0) GTEST_SKIP() << "lhasa's lha is needed";
  const int64_t recent = static_cast<int64_t>(std::time(nullptr)) - 10 * 86400;
  const int64_t minute = recent - recent % 60;  // lhasa shows no seconds
  const PackedDateTime wrongDos = Packed(2001, 1, 1, 3, 4, 6);
  Member folder = Level1("a.txt", "docs\\", wrongDos, minute, 4);
  Member area = Dos("b.txt", wrongDos, 4);
  area.UnixTime = minute - 60;
  LzhBuilder b;
  b.Level1(folder).Level0(area).Level3(Unix("c.txt", "sub\\", minute - 120, 4)).End();
  testkit::TempFolder dir;
  const std::filesystem::path file =
      dir.Write("built.lzh", std::string(b.Bytes().begin(), b.Bytes().end()));
  const std::filesystem::path listing = dir.Path() / "listing.txt";
  ASSERT_EQ(std::system(("TZ=UTC lha v '" + file.string() + "' > '" + listing.string() + "' 2>&1").c_str()), 0)
      << testkit::ReadText(listing);
  const std::string text = testkit::ReadText(listing);
  char stamp[32];
  auto shown = [&stamp](int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::strftime(stamp, sizeof stamp, "%b %e %H:%M", std::gmtime(&t));
    return std::string(stamp);
  };
  EXPECT_NE(text.find("docs/a.txt"), std::string::npos) << text;
  EXPECT_NE(text.find(shown(minute)), std::string::npos) << text;
  EXPECT_NE(text.find(shown(minute - 60)), std::string::npos) << text;
  EXPECT_NE(text.find(shown(minute - 120) + " sub/c.txt"), std::string::npos) << text;

  scan_.Rules().Window.Upper = PackedFromUnixTime(recent + 86400);
  scan_.Rules().Verbose = true;
  EXPECT_EQ(Run(b.Bytes()), PackedFromUnixTime(minute));
  EXPECT_EQ(scan_.Scan().NewestName, "DOCS\\A.TXT");
  EXPECT_EQ(scan_.Scan().FileCount, 3u);
  EXPECT_FALSE(scan_.Scan().FormatError);
  EXPECT_NE(out.find("SUB\\C.TXT"), std::string::npos) << out;
}

TEST_F(LzhScan, DamagedExtendedChainKeepsTheNameReadSoFar) {
  // The directory header claims to run past the header's total size.
  LzhBuilder b;
  b.Level2(Unix("file.txt", "dir\\", kBeta, 2)).End();
  const size_t dirSizeAt = 26 + 1 + 8;  // after the file-name header's type and data
  b.Bytes()[dirSizeAt] = 0xF0;
  EXPECT_EQ(Run(b.Bytes()), Packed(2007, 9, 9, 21, 45, 30));
  EXPECT_EQ(scan_.Scan().NewestName, "FILE.TXT");
  EXPECT_FALSE(scan_.Scan().FormatError);

  Reset();
  b.Bytes()[dirSizeAt] = 2;  // too small to be a header at all
  Run(b.Bytes());
  EXPECT_EQ(scan_.Scan().NewestName, "FILE.TXT");
}

TEST_F(LzhScan, UnreachableStartAndReadErrorsEndQuietly) {
  LzhBuilder b;
  b.Level0(Dos("a", Packed(2000, 1, 1))).Level0(Dos("b", Packed(2001, 1, 1))).End();
  EXPECT_EQ(Run(b.Bytes(), -5), 0);
  EXPECT_FALSE(scan_.Scan().FormatError);

  MemoryByteFile file(b.Bytes());
  file.FailReadsFrom(25, 5);
  EXPECT_EQ(ScanLzh(file, scan_.Ctx, 0, static_cast<int32_t>(b.Bytes().size())), Packed(2000, 1, 1));
  EXPECT_EQ(scan_.Scan().FileCount, 1u);
  EXPECT_FALSE(scan_.Scan().FormatError);
}

// Real archives of many LHA programs against the dates third-party listers
// print (run with TZ=UTC: DOS fields as stored, level-2 times in UTC).
TEST_F(LzhScan, CorpusArchivesAgreeWithListings) {
  const std::string corpus = DALVOREN_CORPUS;
  if (!std::filesystem::is_directory(corpus + "/lzh")) GTEST_SKIP() << "no corpus";
  struct Case { const char* path; const char* newest; const char* name; uint32_t files; bool error; } cases[] = {
      {"lzh/made-here/jlha-h0.lzh", "09.09.2007-21:45:30", "BETA.TXT", 3, false},
      {"lzh/made-here/jlha-h1.lzh", "09.09.2007-21:45:30", "BETA.TXT", 3, false},
      {"lzh/made-here/jlha-h2.lzh", "09.09.2007-21:45:30", "BETA.TXT", 3, false},
      {"lzh/made-here/jlha-h1-tz-tokyo.lzh", "10.09.2007-06:45:30", "BETA.TXT", 3, false},
      // 1980-01-01 00:00:00 and 2038 fail the date test; odd seconds are halved.
      {"lzh/made-here/jlha-edge-dates-h2.lzh", "03.02.2001-04:05:06", "ODDSEC.TXT", 2, false},
      {"lzh/made-here/jlha-mixedcase-h1.lzh", "03.03.2003-03:03:02", "DOCS\\FILE_ID.DIZ", 3, false},
      // Directories count as files, so the docs directory is the newest member.
      {"lzh/made-here/jlha-subdirs-h2.lzh", "06.06.1999-06:06:06", "DOCS\\", 7, false},
      {"lzh/lhasa/lha_unix114i/h2_subdir.lzh", "24.04.2012-19:31:18", "SUBDIR\\", 3, false},
      // The same file at level 0 (DOS field, local) and level 2 (UTC).
      {"lzh/lhasa/explzh_723/h0_lh0.lzh", "01.01.2010-01:00:00", "GPL-2.GZ", 1, false},
      {"lzh/lhasa/explzh_723/h2_lh0.lzh", "01.01.2010-05:00:00", "GPL-2.GZ", 1, false},
      {"lzh/lhasa/unlha32/h2_lhx.lzh", "24.07.2013-13:41:40", "GPL-2", 1, false},
      {"lzh/sevenzipextractor/lzh.lzh", "31.07.2019-15:37:50", "TESTFOLDER\\IMAGE3.JPG", 3, false},
      {"lzh/commons-compress/test-amiga-l2.lha", "13.08.2025-10:34:36", "DIR1\\DIR1-1\\TEST1.TXT", 2, false},
      {"lzh/lhasa/larc333/lz5.lzs", "06.05.2010-23:17:54", "GPL-2", 1, false},
      {"lzh/lhasa/regression/truncated.lzh", "01.01.2010-00:00:00", "GPL-2", 1, true},
      // Level 3, as lhasa reads it (lsar's dates are wrong there).
      {"lzh/lhasa/lha_os2_208/h3_lh0.lzh", "03.12.2011-21:35:22", "GPL-2.GZ", 1, false},
      {"lzh/lhasa/lha_os2_208/h3_subdir.lzh", "03.12.2011-21:47:58", "SUBDIR\\SUBDIR2\\", 3, false},
      // Level 1 from LHa for Unix: folders and the 0x54 time (lhasa: 19:31:19
      // UTC); level 0 from it: the Unix area, with the same time.
      {"lzh/lhasa/lha_unix114i/h1_subdir.lzh", "24.04.2012-19:31:18", "SUBDIR\\", 3, false},
      {"lzh/lhasa/lha_unix114i/h0_subdir.lzh", "24.04.2012-19:31:18", "", 3, false},
      {"lzh/lhasa/lha_osk_201/h1_lh0.lzh", "01.01.2010-06:00:00", "GPL-2.GZ", 1, false},
      // The one member's time is 1970-01-02: no file in the window.
      {"lzh/libarchive/test_read_format_lha_header3.lzh", "00.00.1980-00:00:00", "", 0, false},
      {"lzh/made-here/jlha-empty.lzh", "00.00.1980-00:00:00", "", 0, false},
  };
  for (const Case& c : cases) {
    Reset();
    const std::vector<uint8_t> bytes = testkit::ReadBytes(corpus + "/" + c.path);
    ASSERT_FALSE(bytes.empty()) << c.path;
    EXPECT_EQ(FormatDateTime(Run(bytes)), c.newest) << c.path;
    EXPECT_EQ(scan_.Scan().NewestName, c.name) << c.path;
    EXPECT_EQ(scan_.Scan().FileCount, c.files) << c.path;
    EXPECT_EQ(scan_.Scan().DirCount, 0u) << c.path;
    EXPECT_EQ(scan_.Scan().FormatError, c.error) << c.path;
  }
}

}  // namespace
}  // namespace dv
