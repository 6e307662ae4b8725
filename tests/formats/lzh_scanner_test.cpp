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

#include "testkit/memory_byte_file.h"
#include "support/platform.h"
#include "support/text.h"
#include "testkit/damage.h"
#include "testkit/lzh_builder.h"
#include "testkit/files.h"
#include "testkit/test_scan.h"

namespace dv {
namespace {

using testkit::LzhBuilder;
using Member = LzhBuilder::Member;

PackedDateTime At(unsigned y, unsigned mo, unsigned d, unsigned h = 0, unsigned mi = 0, unsigned s = 0) {
  DateTimeParts p;
  p.Year = y; p.Month = mo; p.Day = d; p.Hour = h; p.Min = mi; p.Sec = s;
  return PackDateTime(p);
}

Member Dos(const std::string& name, PackedDateTime date, uint32_t packed = 0) {
  Member m;
  m.Name = name;
  m.Date = date;
  m.Packed = packed;
  return m;
}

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
    scan_.Rules().Window.Upper = At(2026, 12, 22, 12, 0, 0);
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
  testkit::ScopedZone zone_{"UTC"};
};

TEST_F(LzhScan, EndByteEndsTheWalkAndItsAbsenceIsAnError) {
  LzhBuilder b;
  b.Level0(Dos("alpha.txt", At(2002, 4, 1, 10), 7));
  b.Level0(Dos("docs/file_id.diz", At(2003, 3, 3), 3));  // ignored, though newest
  b.Level0(Dos("beta.txt", At(2007, 9, 9, 21, 45, 30), 12));
  b.Level0(Dos("again.txt", At(2007, 9, 9, 21, 45, 30)));  // same date: the first keeps the name
  b.Level0(Dos("old/file_id.diz", At(2001, 1, 1)));         // ignored, and older than the newest
  scan_.IgnoreList = {"FILE_ID.DIZ"};
  std::vector<uint8_t> open = b.Bytes();
  b.End();

  EXPECT_EQ(Run(b.Bytes()), At(2007, 9, 9, 21, 45, 30));
  EXPECT_EQ(scan_.Scan().FileCount, 3u);
  EXPECT_EQ(scan_.Scan().NewestName, "BETA.TXT");
  EXPECT_FALSE(scan_.Scan().FormatError);

  Reset();
  scan_.IgnoreList = {"FILE_ID.DIZ"};
  EXPECT_EQ(Run(open), At(2007, 9, 9, 21, 45, 30));
  EXPECT_EQ(scan_.Scan().FileCount, 3u);
  EXPECT_TRUE(scan_.Scan().FormatError);  // the last data reach exactly to the end
  EXPECT_EQ(out, "");
}

TEST_F(LzhScan, SizePastTheEndRunsTheMemberStepFirst) {
  LzhBuilder b;
  Member m = Dos("big.bin", At(2000, 1, 1), 5000);
  m.WithData = false;
  b.Level0(Dos("a", At(1999, 1, 1), 2)).Level0(m);
  EXPECT_EQ(Run(b.Bytes()), At(2000, 1, 1));
  EXPECT_EQ(scan_.Scan().FileCount, 2u);
  EXPECT_TRUE(scan_.Scan().FormatError);
}

TEST_F(LzhScan, EveryHeaderIsListedBeforeAnyTest) {
  LzhBuilder b;
  b.Level0(Dos("future.txt", At(2030, 1, 1)));
  b.Level0(Dos("readme.txt", At(1994, 6, 15, 10, 20, 30)));
  b.Level0(Dos("nomonth", At(1999, 0, 1)));
  b.Level0(Dos("start", 0x210000));
  Member dir = Dos("subdir", At(1998, 1, 1));
  dir.Method = "-lhd-";
  b.Level0(dir).End();
  scan_.Rules().Verbose = true;
  scan_.IgnoreList = {"README.TXT"};

  EXPECT_EQ(Run(b.Bytes()), At(1998, 1, 1));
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
    b.Level0(Dos(name, At(2000, 1, 1))).End();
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
  b.Level0(Dos("level0.txt", At(2007, 9, 9, 21, 45, 28), 4));  // levels mix
  b.End();
  scan_.Rules().Verbose = true;

  EXPECT_EQ(Run(b.Bytes()), At(2007, 9, 9, 21, 45, 30));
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
    EXPECT_EQ(Run(b.Bytes()), At(2007, 9, 9, 21, 45, 30)) << c.dir << " " << c.file;
    EXPECT_EQ(scan_.Scan().NewestName, c.name) << c.dir << " " << c.file;
  }
}

TEST_F(LzhScan, LevelTwoTotalSizeWithZeroLowByteIsNoEnd) {
  Member m = Unix("padded.txt", "", kBeta, 3);
  m.TotalSize = 256;
  LzhBuilder b;
  b.Level2(m).End();
  ASSERT_EQ(b.Bytes()[0], 0);
  EXPECT_EQ(Run(b.Bytes()), At(2007, 9, 9, 21, 45, 30));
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
  EXPECT_EQ(Run(b.Bytes()), At(2007, 9, 9, 21, 45, 30));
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

TEST_F(LzhScan, LevelThreeEndsTheWalk) {
  LzhBuilder b;
  b.Level0(Dos("a", At(2000, 1, 1), 1));
  const size_t at = b.Bytes().size();
  b.Level2(Unix("b", "", kBeta)).End();
  b.Bytes()[at + 20] = 3;
  b.Bytes()[at] = 4;  // level 3 begins with the word size
  b.Bytes()[at + 1] = 0;
  scan_.Rules().Verbose = true;
  EXPECT_EQ(Run(b.Bytes()), At(2000, 1, 1));
  EXPECT_EQ(scan_.Scan().FileCount, 1u);
  EXPECT_TRUE(scan_.Scan().FormatError);
  EXPECT_EQ(out, "A                              01.01.2000-00:00:00\r\n");
}

TEST_F(LzhScan, WalkThatDoesNotMoveForwardEndsSilently) {
  auto NoData = [](const char* name, uint32_t packed) {
    Member m = Dos(name, At(2000, 1, 1), packed);
    m.WithData = false;
    return m;
  };
  struct Case { const char* what; std::vector<uint8_t> bytes; } cases[] = {
      {"level 0, size back to the header", LzhBuilder().Level0(NoData("a", 0xFFFFFFE0u)).End().Bytes()},
      {"level 0, past 31 bits", LzhBuilder().Level0(NoData("a", 0x7FFFFFF0u)).End().Bytes()},
      {"level 2, total 0", [] {
         LzhBuilder b;
         b.Level2(Unix("a", "", kBeta)).End();
         b.Bytes()[0] = b.Bytes()[1] = 0;
         return b.Bytes();
       }()},
  };
  for (const Case& c : cases) {
    Reset();
    scan_.Rules().Verbose = true;
    LzhBuilder b;
    b.Level0(Dos("first", At(1999, 1, 1))).Raw(c.bytes);
    EXPECT_EQ(Run(b.Bytes()), At(1999, 1, 1)) << c.what;
    EXPECT_TRUE(scan_.Scan().FormatError) << c.what;
    EXPECT_EQ(scan_.Scan().FileCount, 1u) << c.what;
    EXPECT_EQ(out, "FIRST                          01.01.1999-00:00:00\r\n") << c.what;
  }
}

TEST_F(LzhScan, DamagedExtendedChainKeepsTheNameReadSoFar) {
  // The directory header claims to run past the header's total size.
  LzhBuilder b;
  b.Level2(Unix("file.txt", "dir\\", kBeta, 2)).End();
  const size_t dirSizeAt = 26 + 1 + 8;  // after the file-name header's type and data
  b.Bytes()[dirSizeAt] = 0xF0;
  EXPECT_EQ(Run(b.Bytes()), At(2007, 9, 9, 21, 45, 30));
  EXPECT_EQ(scan_.Scan().NewestName, "FILE.TXT");
  EXPECT_FALSE(scan_.Scan().FormatError);

  Reset();
  b.Bytes()[dirSizeAt] = 2;  // too small to be a header at all
  Run(b.Bytes());
  EXPECT_EQ(scan_.Scan().NewestName, "FILE.TXT");
}

TEST_F(LzhScan, UnreachableStartAndReadErrorsEndQuietly) {
  LzhBuilder b;
  b.Level0(Dos("a", At(2000, 1, 1))).Level0(Dos("b", At(2001, 1, 1))).End();
  EXPECT_EQ(Run(b.Bytes(), -5), 0);
  EXPECT_FALSE(scan_.Scan().FormatError);

  MemoryByteFile file(b.Bytes());
  file.FailReadsFrom(25, 5);
  EXPECT_EQ(ScanLzh(file, scan_.Ctx, 0, static_cast<int32_t>(b.Bytes().size())), At(2000, 1, 1));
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
      {"lzh/made-here/jlha-mixedcase-h1.lzh", "03.03.2003-03:03:02", "FILE_ID.DIZ", 3, false},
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
      // Level 3 is not followed.
      {"lzh/lhasa/lha_os2_208/h3_lh0.lzh", "00.00.1980-00:00:00", "", 0, true},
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

// Every LZH archive of the corpus, damaged or not, is walked to an end.
TEST_F(LzhScan, EveryCorpusArchiveEnds) {
  const std::string dir = std::string(DALVOREN_CORPUS) + "/lzh";
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no corpus";
  const int seen = testkit::ForEachCorpusFile(dir, [this](const std::vector<uint8_t>& bytes) {
    Run(bytes);
  });
  EXPECT_GT(seen, 50);
}

// Every truncation and many random byte flips of small real archives: the
// walk ends, and the sanitizer build sees no read outside the buffer.
TEST_F(LzhScan, DamagedArchivesEnd) {
  const std::string dir = std::string(DALVOREN_FIXTURES) + "/lzh";
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".lzh") continue;
    ++seen;
    testkit::ForEachDamagedCopy(testkit::ReadBytes(entry.path().string()), 1988, 3000,
                                [this](const std::vector<uint8_t>& bytes) {
                                  Run(bytes);
                                });
  }
  EXPECT_GE(seen, 2);
}

}  // namespace
}  // namespace dv
