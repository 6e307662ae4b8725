#include "formats/rar_scanner.h"

#include <gtest/gtest.h>

#include <cstring>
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
#include "testkit/rar_builder.h"
#include "testkit/files.h"
#include "testkit/test_scan.h"

namespace dv {
namespace {

using testkit::RarBuilder;
using File = RarBuilder::File;

PackedDateTime At(unsigned y, unsigned mo, unsigned d, unsigned h = 0, unsigned mi = 0, unsigned s = 0) {
  DateTimeParts p;
  p.Year = y; p.Month = mo; p.Day = d; p.Hour = h; p.Min = mi; p.Sec = s;
  return PackDateTime(p);
}

class RarScan : public ::testing::Test {
 protected:
  void SetUp() override {
    scan_.Rules().Window.Upper = At(2026, 12, 22, 12, 0, 0);
    out.clear();
    CaptureOutput(&out);
  }
  void TearDown() override { CaptureOutput(nullptr); }

  PackedDateTime Run(const std::vector<uint8_t>& bytes, int64_t start = 0) {
    scan_.NextFile();  // a fresh file, as the handler gives every scan
    MemoryByteFile file(bytes.data(), bytes.size());
    return ScanRar(file, scan_.Ctx, start, static_cast<int32_t>(bytes.size()));
  }

  testkit::TestScan scan_;
  std::string out;
};

TEST_F(RarScan, WalksToTheEndAndKeepsTheNewestCountedFile) {
  RarBuilder b;
  b.Marker().MainHeader();
  b.Add({"docs/file_id.diz", At(2003, 3, 3), 0x20, 2, 5});  // ignored, though newest
  b.Add({"Old.txt", At(1995, 5, 5), 0x20, 2, 3});
  b.Add({"sub\\Newest.TXT", At(1999, 9, 9, 9, 9, 8), 0x20, 0, 0});
  b.Add({"second.txt", At(1999, 9, 9, 9, 9, 8), 0x20, 0, 4});  // same date: the first keeps the name
  b.Block(0x75, 0, 20).Block(0x78, 0x8000, 11, 6).Raw(std::vector<uint8_t>(6, 0));
  scan_.IgnoreList = {"FILE_ID.DIZ"};

  EXPECT_EQ(Run(b.Bytes()), At(1999, 9, 9, 9, 9, 8));
  EXPECT_EQ(scan_.Scan().FileCount, 3u);
  EXPECT_EQ(scan_.Scan().DirCount, 0u);
  EXPECT_FALSE(scan_.Scan().FormatError);  // the last block ends exactly at the size
  EXPECT_EQ(scan_.Scan().NewestName, "SUB\\NEWEST.TXT");
  EXPECT_EQ(out, "");
}

TEST_F(RarScan, VerboseLineJoinsNameAndDateWithoutBlank) {
  RarBuilder b;
  b.Marker();
  b.Add({"readme.txt", At(1994, 6, 15, 10, 20, 30)});
  b.Add({"dir", At(1994, 1, 1), 0x10});
  b.Add({"label", At(1994, 1, 1), 0x08});
  b.Add({std::string(30, 'n'), At(1980, 1, 1)});
  b.Add({std::string(69, 'a') + "bc", At(2001, 2, 3)});  // 71 bytes: the 'c' is dropped
  b.Add({std::string("z\0y", 3), 0});                      // zero byte kept, shown as '?'
  scan_.Rules().Verbose = true;
  scan_.IgnoreList = {"README.TXT"};  // listed all the same

  Run(b.Bytes());
  EXPECT_EQ(out, "README.TXT                    15.06.1994-10:20:30\r\n" +
                     std::string(30, 'N') + "01.01.1980-00:00:00\r\n" + std::string(69, 'A') + "B" +
                     "03.02.2001-00:00:00\r\n" + "Z?Y" + std::string(27, ' ') +
                     "00.00.1980-00:00:00\r\n");
  EXPECT_EQ(scan_.Scan().FileCount, 3u);
  EXPECT_EQ(scan_.Scan().DirCount, 1u);
  EXPECT_EQ(scan_.Scan().NewestName, std::string(69, 'A') + "B");
}

TEST_F(RarScan, SeventyByteNameIsKeptWhole) {
  RarBuilder b;
  b.Marker().Add({std::string(70, 'q'), At(2001, 1, 1)});
  Run(b.Bytes());
  EXPECT_EQ(scan_.Scan().NewestName, std::string(70, 'Q'));
}

TEST_F(RarScan, AttributesByHost) {
  struct Case { uint8_t host; uint32_t attr; uint32_t files, dirs; } cases[] = {
      {0, 0x20, 1, 0},   {0, 0x10, 0, 1},   {0, 0x18, 0, 1},   {0, 0x08, 0, 0},
      {2, 0x41ED, 0, 0},  // low byte 0xED carries the volume bit under a DOS reading
      {3, 0x41ED, 0, 1},  {3, 0x81A4, 1, 0}, {3, 0x81ED, 1, 0}, {3, 0xA1FF, 1, 0},
      {3, 0x0010, 1, 0},  // Unix: never by the low byte
  };
  for (const Case& c : cases) {
    SetUp();
    RarBuilder b;
    b.Marker().Add({"m", At(2000, 1, 1), c.attr, c.host});
    scan_.Rules().Verbose = true;
    Run(b.Bytes());
    EXPECT_EQ(scan_.Scan().FileCount, c.files) << int(c.host) << " " << std::hex << c.attr;
    EXPECT_EQ(scan_.Scan().DirCount, c.dirs) << int(c.host) << " " << std::hex << c.attr;
    EXPECT_EQ(out.empty(), c.files == 0);  // non-file members are never listed
    TearDown();
  }
}

TEST_F(RarScan, DatesAreNotTestedButZeroAndBit31NeverWin) {
  struct Case { std::vector<PackedDateTime> dates; PackedDateTime newest; } cases[] = {
      {{0}, 0},
      {{static_cast<PackedDateTime>(0x80000000u | 0x00210000u)}, 0},
      {{At(2100, 1, 1), At(1990, 1, 1)}, At(1990, 1, 1)},        // 2100 is negative
      {{At(1990, 15, 0, 31, 63, 62)}, At(1990, 15, 0, 31, 63, 62)},  // no calendar test
      {{At(2030, 1, 1)}, At(2030, 1, 1)},                        // nor a window test
      {{0x210000}, 0x210000},
  };
  for (const Case& c : cases) {
    SetUp();
    RarBuilder b;
    b.Marker();
    for (PackedDateTime d : c.dates) b.Add({"f", d});
    EXPECT_EQ(Run(b.Bytes()), c.newest);
    EXPECT_EQ(scan_.Scan().FileCount, c.dates.size());
    TearDown();
  }
}

TEST_F(RarScan, UnknownBlockTypeEndsTheWalkWithItsHexCode) {
  for (uint8_t type : {0x79, 0x7A, 0x7B, 0x71, 0x00}) {
    SetUp();
    RarBuilder b;
    b.Marker().Add({"a", At(2000, 1, 1)}).Block(type, 0, 7).Add({"b", At(2001, 1, 1)});
    EXPECT_EQ(Run(b.Bytes()), At(2000, 1, 1));
    EXPECT_TRUE(scan_.Scan().FormatError);
    EXPECT_EQ(scan_.Scan().FileCount, 1u);
    EXPECT_EQ(out, "RAR : unknown BlockType : " + HexByte(type) + "\r\n");
    TearDown();
  }
}

TEST_F(RarScan, CutPackedDataCountsTheMemberThenFails) {
  RarBuilder b;
  b.Marker().Add({"a", At(2000, 1, 1), 0x20, 0, 100, false});
  EXPECT_EQ(Run(b.Bytes()), At(2000, 1, 1));
  EXPECT_EQ(scan_.Scan().FileCount, 1u);
  EXPECT_TRUE(scan_.Scan().FormatError);
  EXPECT_EQ(out, "");
}

TEST_F(RarScan, WalkThatDoesNotMoveForwardEndsSilently) {
  struct Case { const char* what; uint8_t type; uint16_t flags, size; uint32_t added; } cases[] = {
      {"header size 0", 0x74, 0, 0, 0},
      {"header size 0, type unknown", 0x7B, 0, 0, 0},
      {"added size back to the block", 0x74, 0x8000, 32, 0xFFFFFFE0u},
      {"added size far back", 0x73, 0x8000, 13, 0x80000000u},
      {"sum past 31 bits", 0x74, 0x8000, 40, 0x7FFFFFF0u},
  };
  for (const Case& c : cases) {
    SetUp();
    scan_.Rules().Verbose = true;
    RarBuilder b;
    b.Marker().Add({"a", At(2000, 1, 1)}).Block(c.type, c.flags, c.size, c.added);
    b.Raw(std::vector<uint8_t>(40, 0));
    out.clear();
    EXPECT_EQ(Run(b.Bytes()), At(2000, 1, 1)) << c.what;
    EXPECT_TRUE(scan_.Scan().FormatError) << c.what;
    EXPECT_EQ(scan_.Scan().FileCount, 1u) << c.what;
    EXPECT_EQ(out, "A                             01.01.2000-00:00:00\r\n") << c.what;
    TearDown();
  }
}

TEST_F(RarScan, HeaderCutShortReadsAsZeroWhateverTheBufferHeld) {
  // A file header cut after 24 of its 40 bytes. Name size and attributes
  // lie behind the file's end and read as zero, not as the buffer's bytes.
  RarBuilder b;
  b.Marker().Block(0x74, 0, 24);
  std::vector<uint8_t> bytes = b.Bytes();
  bytes[7 + 5] = 40;       // the header size claimed
  bytes[7 + 22] = 0x21;    // date 1 January 1980
  scan_.Rules().Verbose = true;
  for (const uint8_t fill : {0x00, 0x10, 0x6F}) {
    std::memset(scan_.Bytes(), fill, kReadBufferSize);
    scan_.NextFile();
    out.clear();
    EXPECT_EQ(Run(bytes), 0x210000) << int{fill};
    EXPECT_EQ(out, std::string(30, ' ') + "01.01.1980-00:00:00\r\n");
    EXPECT_EQ(scan_.Scan().FileCount, 1u);
    EXPECT_TRUE(scan_.Scan().FormatError);  // 7 + 40 lies past the size
  }
}

TEST_F(RarScan, UnreachableStartAndReadErrorsEndQuietly) {
  RarBuilder b;
  b.Marker().Add({"a", At(2000, 1, 1)}).Add({"b", At(2001, 1, 1)});
  EXPECT_EQ(Run(b.Bytes(), -1), 0);
  EXPECT_FALSE(scan_.Scan().FormatError);

  MemoryByteFile file(b.Bytes());
  file.FailReadsFrom(7 + 33, 5);
  EXPECT_EQ(ScanRar(file, scan_.Ctx, 0, static_cast<int32_t>(b.Bytes().size())), At(2000, 1, 1));
  EXPECT_EQ(scan_.Scan().FileCount, 1u);
  EXPECT_FALSE(scan_.Scan().FormatError);
  EXPECT_EQ(out, "");
}

TEST_F(RarScan, StartsAtTheGivenOffset) {
  RarBuilder b;
  b.Raw(std::vector<uint8_t>(100, 'M')).Marker().Add({"a", At(2000, 1, 1)});
  EXPECT_EQ(Run(b.Bytes(), 100), At(2000, 1, 1));
  EXPECT_FALSE(scan_.Scan().FormatError);
}

// Real archives against the dates third-party listers print (run with
// TZ=UTC, so DOS fields show as stored). Where the reading differs on
// purpose, the case says so.
TEST_F(RarScan, CorpusArchivesAgreeWithListings) {
  const std::string corpus = DALVOREN_CORPUS;
  if (!std::filesystem::is_directory(corpus + "/rar")) GTEST_SKIP() << "no corpus";
  struct Case { const char* path; const char* newest; const char* name; uint32_t files, dirs; bool error; } cases[] = {
      {"rar/rarfile/rar15-comment.rar", "03.11.2010-19:49:38", "FILE2.TXT", 2, 0, false},
      {"rar/rarfile/rar202-comment-nopsw.rar", "03.11.2010-00:27:34", "FILE2.TXT", 2, 0, false},
      // Every RAR 3 archive ends with a 0x7B block, which is not a known type.
      {"rar/ssokolow/testfile.rar3.rar", "01.01.2001-00:00:00", "TESTFILE.TXT", 1, 0, true},
      {"rar/sharpcompress/Rar2.rar", "14.02.2022-09:38:20", "EXE\\TEST.EXE", 3, 2, false},
      {"rar/sharpcompress/Rar15.rar", "01.08.2022-19:23:04", "EXE\\TEST.EXE", 3, 2, true},
      // Unix host: directories by their mode (a DOS reading would count none);
      // the symbolic link counts as a file.
      {"rar/libarchive/test_read_format_rar.rar", "26.06.2011-14:59:06", "TESTDIR\\TEST.TXT", 3, 2, true},
      {"rar/rarfile/rar3-subdirs.rar", "20.07.2020-21:07:00", nullptr, 4, 6, true},
      {"rar/rarfile/rar3-readonly-unix.rar", "26.07.2020-22:11:42", "RO_DIR\\RO_FILE.TXT", 1, 1, true},
      // Encrypted headers: nothing readable, the first block type is garbage.
      {"rar/libarchive/test_read_format_rar_encryption_header.rar", "00.00.1980-00:00:00", nullptr, 0, 0, true},
  };
  for (const Case& c : cases) {
    SetUp();
    const std::vector<uint8_t> bytes = testkit::ReadBytes(corpus + "/" + c.path);
    ASSERT_FALSE(bytes.empty()) << c.path;
    EXPECT_EQ(FormatDateTime(Run(bytes)), c.newest) << c.path;
    if (c.name) {
      EXPECT_EQ(scan_.Scan().NewestName, c.name) << c.path;
    }
    EXPECT_EQ(scan_.Scan().FileCount, c.files) << c.path;
    EXPECT_EQ(scan_.Scan().DirCount, c.dirs) << c.path;
    EXPECT_EQ(scan_.Scan().FormatError, c.error) << c.path;
    TearDown();
  }
}

// Every RAR archive of the corpus, damaged or not, is walked to an end.
TEST_F(RarScan, EveryCorpusArchiveEnds) {
  const std::string dir = std::string(DALVOREN_CORPUS) + "/rar";
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no corpus";
  const int seen = testkit::ForEachCorpusFile(dir, [this](const std::vector<uint8_t>& bytes) {
    Run(bytes);
  });
  EXPECT_GT(seen, 50);
}

// Every truncation and many random byte flips of small real archives: the
// walk ends, and the sanitizer build sees no read outside the buffer.
TEST_F(RarScan, DamagedArchivesEnd) {
  const std::string dir = std::string(DALVOREN_FIXTURES) + "/rar";
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".rar") continue;
    ++seen;
    testkit::ForEachDamagedCopy(testkit::ReadBytes(entry.path().string()), 1995, 3000,
                                [this](const std::vector<uint8_t>& bytes) {
                                  Run(bytes);
                                });
  }
  EXPECT_GE(seen, 2);
}

}  // namespace
}  // namespace dv
