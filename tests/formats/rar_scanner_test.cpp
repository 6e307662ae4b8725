#include "formats/rar_scanner.h"

#include <gtest/gtest.h>

#include <cstring>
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
#include "testkit/rar_builder.h"
#include "testkit/files.h"
#include "testkit/test_scan.h"

namespace dv {
namespace {

using testkit::RarBuilder;
using File = RarBuilder::File;

using testkit::Packed;

class RarScan : public ::testing::Test {
 protected:
  void SetUp() override {
    scan_.Rules().Window.Upper = Packed(2026, 12, 22, 12, 0, 0);
    out.clear();
    CaptureOutput(&out);
  }
  void TearDown() override { CaptureOutput(nullptr); }

  PackedDateTime Run(const std::vector<uint8_t>& bytes, int32_t start = 0) {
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
  b.Add({"docs/file_id.diz", Packed(2003, 3, 3), 0x20, 2, 5});  // ignored, though newest
  b.Add({"Old.txt", Packed(1995, 5, 5), 0x20, 2, 3});
  b.Add({"sub\\Newest.TXT", Packed(1999, 9, 9, 9, 9, 8), 0x20, 0, 0});
  b.Add({"second.txt", Packed(1999, 9, 9, 9, 9, 8), 0x20, 0, 4});  // same date: the first keeps the name
  b.Block(0x75, 0, 20).Block(0x78, 0x8000, 11, 6).Raw(std::vector<uint8_t>(6, 0));
  scan_.IgnoreList = {"FILE_ID.DIZ"};

  EXPECT_EQ(Run(b.Bytes()), Packed(1999, 9, 9, 9, 9, 8));
  EXPECT_EQ(scan_.Scan().FileCount, 3u);
  EXPECT_EQ(scan_.Scan().DirCount, 0u);
  EXPECT_FALSE(scan_.Scan().FormatError);  // the last block ends exactly at the size
  EXPECT_EQ(scan_.Scan().NewestName, "SUB\\NEWEST.TXT");
  EXPECT_EQ(out, "");
}

TEST_F(RarScan, VerboseLineJoinsNameAndDateWithoutBlank) {
  RarBuilder b;
  b.Marker();
  b.Add({"readme.txt", Packed(1994, 6, 15, 10, 20, 30)});
  b.Add({"dir", Packed(1994, 1, 1), 0x10});
  b.Add({"label", Packed(1994, 1, 1), 0x08});
  b.Add({std::string(30, 'n'), Packed(1980, 1, 1, 0, 0, 2)});
  b.Add({std::string(69, 'a') + "bc", Packed(2001, 2, 3)});  // 71 bytes: the 'c' is dropped
  b.Add({std::string("z\0y", 3), Packed(1990, 1, 1)});         // zero byte kept, shown as '?'
  b.Add({"future.txt", Packed(2030, 1, 1)});                  // outside the window: not listed
  scan_.Rules().Verbose = true;
  scan_.IgnoreList = {"README.TXT"};  // listed all the same

  Run(b.Bytes());
  EXPECT_EQ(out, "README.TXT                    15.06.1994-10:20:30\r\n" +
                     std::string(30, 'N') + "01.01.1980-00:00:02\r\n" + std::string(69, 'A') + "B" +
                     "03.02.2001-00:00:00\r\n" + "Z?Y" + std::string(27, ' ') +
                     "01.01.1990-00:00:00\r\n");
  EXPECT_EQ(scan_.Scan().FileCount, 3u);
  EXPECT_EQ(scan_.Scan().DirCount, 1u);
  EXPECT_EQ(scan_.Scan().NewestName, std::string(69, 'A') + "B");
}

TEST_F(RarScan, SeventyByteNameIsKeptWhole) {
  RarBuilder b;
  b.Marker().Add({std::string(70, 'q'), Packed(2001, 1, 1)});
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
    b.Marker().Add({"m", Packed(2000, 1, 1), c.attr, c.host});
    scan_.Rules().Verbose = true;
    Run(b.Bytes());
    EXPECT_EQ(scan_.Scan().FileCount, c.files) << int(c.host) << " " << std::hex << c.attr;
    EXPECT_EQ(scan_.Scan().DirCount, c.dirs) << int(c.host) << " " << std::hex << c.attr;
    EXPECT_EQ(out.empty(), c.files == 0);  // non-file members are never listed
    TearDown();
  }
}

// File members pass the date window as in every format; directories are
// counted whatever their date.
TEST_F(RarScan, MembersPassTheDateWindow) {
  struct Case { std::vector<PackedDateTime> dates; PackedDateTime newest; uint32_t files; } cases[] = {
      {{0}, 0, 0},
      {{static_cast<PackedDateTime>(0x80000000u | 0x00210000u)}, 0, 0},
      {{Packed(2100, 1, 1), Packed(1990, 1, 1)}, Packed(1990, 1, 1), 1},
      {{Packed(1990, 15, 1)}, 0, 0},
      {{Packed(1990, 5, 0)}, 0, 0},
      {{Packed(2030, 1, 1), Packed(2020, 2, 2)}, Packed(2020, 2, 2), 1},  // a member from the future no longer wins
      {{0x210000}, 0, 0},
      {{0x210001}, 0x210001, 1},
      {{Packed(2026, 12, 22, 12, 0, 0)}, Packed(2026, 12, 22, 12, 0, 0), 1},  // the upper bound itself
  };
  for (const Case& c : cases) {
    SetUp();
    RarBuilder b;
    b.Marker();
    for (PackedDateTime d : c.dates) b.Add({"f", d});
    b.Add({"dir", Packed(2040, 1, 1), 0x10});
    EXPECT_EQ(Run(b.Bytes()), c.newest);
    EXPECT_EQ(scan_.Scan().FileCount, c.files);
    EXPECT_EQ(scan_.Scan().DirCount, 1u);
    TearDown();
  }
}

// RAR 2.9 and later: sub-blocks skipped by their size, an end block that
// ends the walk whatever follows or what it claims.
TEST_F(RarScan, EndBlockAndSubBlocksOfNewerVersions) {
  struct Case { const char* what; std::vector<uint8_t> tail; } cases[] = {
      {"end block", RarBuilder().Block(0x7B, 0x4000, 7).Bytes()},
      {"end block, then bytes of something else", RarBuilder().Block(0x7B, 0x4000, 7).Raw({1, 2, 3, 0x74}).Bytes()},
      {"volume end block of 20 bytes", RarBuilder().Block(0x7B, 0x400F, 20).Bytes()},
      {"end block claiming data past the end", RarBuilder().Block(0x7B, 0xC000, 11, 5000).Bytes()},
      {"no end block", {}},
  };
  for (const Case& c : cases) {
    SetUp();
    scan_.Rules().Verbose = true;
    RarBuilder b;
    b.Marker().MainHeader();
    b.Block(0x7A, 0x8000, 32 + 3, 9).Raw(std::vector<uint8_t>(9, 0x74));  // a comment: not a member
    b.Add({"a.txt", Packed(2000, 1, 1), 0x20, 2, 4});
    b.Block(0x79, 0x8000, 11, 6).Raw(std::vector<uint8_t>(6, 0));  // authenticity signature
    b.Block(0x7A, 0x8100, 40 + 2, 3).Raw(std::vector<uint8_t>(3, 0));  // a recovery record, 64-bit sizes
    b.Add({"b.txt", Packed(2001, 1, 1), 0x20, 2, 0});
    b.Raw(c.tail);
    EXPECT_EQ(Run(b.Bytes()), Packed(2001, 1, 1)) << c.what;
    EXPECT_EQ(scan_.Scan().FileCount, 2u) << c.what;
    EXPECT_FALSE(scan_.Scan().FormatError) << c.what;
    EXPECT_EQ(out, "A.TXT                         01.01.2000-00:00:00\r\n"
                   "B.TXT                         01.01.2001-00:00:00\r\n") << c.what;
    TearDown();
  }
}

// With flag 0x0100 the sizes are 64-bit: the name moves behind the high
// halves and the walk moves by the full packed size.
TEST_F(RarScan, SixtyFourBitSizes) {
  File big{"big.iso", Packed(2010, 1, 1), 0x20, 2, 6};
  big.Flags = 0x0100;
  RarBuilder b;
  b.Marker().Add(big).Add({"after.txt", Packed(2011, 1, 1), 0x20, 2, 1}).Block(0x7B, 0x4000, 7);
  scan_.Rules().Verbose = true;
  EXPECT_EQ(Run(b.Bytes()), Packed(2011, 1, 1));
  EXPECT_EQ(out, "BIG.ISO                       01.01.2010-00:00:00\r\n"
                 "AFTER.TXT                     01.01.2011-00:00:00\r\n");
  EXPECT_FALSE(scan_.Scan().FormatError);

  // A high half of 1 puts the next block 4 GiB on: past this file's end.
  // So does one of 2^31 and more, which no position could hold.
  for (uint32_t high : {1u, 0x80000000u, 0xFFFFFFFFu}) {
    SetUp();
    big.HighPacked = high;
    RarBuilder cut;
    cut.Marker().Add(big).Add({"after.txt", Packed(2011, 1, 1)});
    EXPECT_EQ(Run(cut.Bytes()), Packed(2010, 1, 1)) << high;
    EXPECT_EQ(scan_.Scan().FileCount, 1u) << high;
    EXPECT_TRUE(scan_.Scan().FormatError) << high;
    TearDown();
  }
}

// A part continued from the previous volume names its member and date as
// every part does; it counts like a whole member.
TEST_F(RarScan, ContinuedMembersCount) {
  File part{"split.bin", Packed(2015, 5, 5), 0x20, 2, 3};
  part.Flags = 0x0001 | 0x0002;  // continued from the last volume and in the next
  RarBuilder b;
  b.Marker().MainHeader().Add(part).Block(0x7B, 0x400F, 20);
  EXPECT_EQ(Run(b.Bytes()), Packed(2015, 5, 5));
  EXPECT_EQ(scan_.Scan().FileCount, 1u);
  EXPECT_EQ(scan_.Scan().NewestName, "SPLIT.BIN");
  EXPECT_FALSE(scan_.Scan().FormatError);
}

// Names in 850: a Unicode name decoded (the OEM part only when the encoded
// part gives nothing), a Unix host's UTF-8 name, other names as stored.
TEST_F(RarScan, NamesInCodePage850) {
  const std::string unicode = std::string("M?ll.txt") + '\0' +
                              // high byte 0; flags of four op 0, four units; again
                              std::string("\x00\x00M\xFCll\x00.txt", 11);
  struct Case { const char* what; uint8_t host; uint16_t flags; std::string field; std::string name; } cases[] = {
      {"Unicode, decoded", 2, 0x0200, unicode, "M\x9ALL.TXT"},
      {"Unicode, nothing encoded", 2, 0x0200, std::string("plain.txt") + '\0', "PLAIN.TXT"},
      {"Unicode flag, no zero byte: UTF-8", 2, 0x0200, "Gr\xC3\xBC\xC3\x9F.txt", "GR\x9A\xE1.TXT"},
      {"Unicode flag, no zero byte, no UTF-8", 2, 0x0200, "Gr\xFC.txt", "GR\xFC.TXT"},
      {"Unix, UTF-8", 3, 0, "dir/M\xC3\xBCll.txt", "DIR\\M\x9ALL.TXT"},
      {"Unix, a character 850 lacks", 3, 0, "\xE2\x82\xAC.txt", "?.TXT"},
      {"Unix, ASCII", 3, 0, "plain.txt", "PLAIN.TXT"},
      {"Unix, not UTF-8: as stored", 3, 0, "M\xFCll.txt", "M\xFCLL.TXT"},
      {"Windows, UTF-8 bytes stay as stored", 2, 0, "M\xC3\xBCll.txt", "M\xC3\xBCLL.TXT"},
      {"Unicode and 64-bit sizes", 2, 0x0300, unicode, "M\x9ALL.TXT"},
  };
  for (const Case& c : cases) {
    SetUp();
    File f{c.field, Packed(2012, 1, 1), c.host == 3 ? 0x81A4u : 0x20u, c.host};
    f.Flags = c.flags;
    RarBuilder b;
    b.Marker().Add(f);
    Run(b.Bytes());
    EXPECT_EQ(scan_.Scan().NewestName, c.name) << c.what;
    TearDown();
  }
  // The ignore list sees the decoded name.
  SetUp();
  scan_.IgnoreList = {"M\x9ALL.TXT"};
  File f{unicode, Packed(2012, 1, 1)};
  f.Flags = 0x0200;
  RarBuilder b;
  b.Marker().Add(f).Add({"other.txt", Packed(2000, 1, 1)});
  EXPECT_EQ(Run(b.Bytes()), Packed(2000, 1, 1));
  EXPECT_EQ(scan_.Scan().FileCount, 1u);
}

// A decoded name, like a stored one, keeps 70 characters; a field longer
// than the bytes a block read keeps is read whole, and one longer than its
// header is read only as far as the header goes.
TEST_F(RarScan, LongDecodedNames) {
  std::string utf8;
  for (int i = 0; i < 300; ++i) utf8 += "\xC3\xBC";  // 300 times u-umlaut: 600 bytes
  std::memset(scan_.Bytes(), 'x', kReadBufferSize);
  File f{utf8, Packed(2012, 1, 1), 0x81A4, 3};
  RarBuilder b;
  b.Marker().Add(f);
  scan_.Rules().Verbose = true;
  Run(b.Bytes());
  EXPECT_EQ(scan_.Scan().NewestName, std::string(70, '\x9A'));

  SetUp();
  std::vector<uint8_t> bytes = RarBuilder().Marker().Add(f).Bytes();
  bytes[7 + 5] = 32 + 2;  // the header holds one u-umlaut of the name
  bytes[7 + 6] = 0;
  Run(bytes);
  EXPECT_EQ(scan_.Scan().NewestName, "\x9A");
  EXPECT_TRUE(scan_.Scan().FormatError);  // what follows is no block
}

// RAR 5 has a format of its own and keeps the old reading until it has a
// scanner: the first block type after its signature ends the walk.
TEST_F(RarScan, Rar5KeepsTheOldTable) {
  RarBuilder b;
  b.Raw({'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00}).Raw(std::vector<uint8_t>(263 - 8, 0));
  b.Block(0x7B, 0x4000, 7);
  EXPECT_EQ(Run(b.Bytes()), 0);
  EXPECT_TRUE(scan_.Scan().FormatError);
  EXPECT_EQ(out, "RAR : unknown BlockType : 7B\r\n");
}

TEST_F(RarScan, UnknownBlockTypeEndsTheWalkWithItsHexCode) {
  for (uint8_t type : {0x7C, 0x71, 0x00, 0xFF}) {
    SetUp();
    RarBuilder b;
    b.Marker().Add({"a", Packed(2000, 1, 1)}).Block(type, 0, 7).Add({"b", Packed(2001, 1, 1)});
    EXPECT_EQ(Run(b.Bytes()), Packed(2000, 1, 1));
    EXPECT_TRUE(scan_.Scan().FormatError);
    EXPECT_EQ(scan_.Scan().FileCount, 1u);
    EXPECT_EQ(out, "RAR : unknown BlockType : " + HexByte(type) + "\r\n");
    TearDown();
  }
}

TEST_F(RarScan, CutPackedDataCountsTheMemberThenFails) {
  RarBuilder b;
  b.Marker().Add({"a", Packed(2000, 1, 1), 0x20, 0, 100, false});
  EXPECT_EQ(Run(b.Bytes()), Packed(2000, 1, 1));
  EXPECT_EQ(scan_.Scan().FileCount, 1u);
  EXPECT_TRUE(scan_.Scan().FormatError);
  EXPECT_EQ(out, "");
}

TEST_F(RarScan, WalkThatDoesNotMoveForwardEndsSilently) {
  struct Case { const char* what; uint8_t type; uint16_t flags, size; uint32_t added; } cases[] = {
      {"header size 0", 0x74, 0, 0, 0},
      {"header size 0, type unknown", 0x7B, 0, 0, 0},
      // Sizes are unsigned: these point far ahead, past the end.
      {"added size of nearly 4 GiB", 0x74, 0x8000, 32, 0xFFFFFFE0u},
      {"added size of 2 GiB", 0x73, 0x8000, 13, 0x80000000u},
      {"sum past 31 bits", 0x74, 0x8000, 40, 0x7FFFFFF0u},
  };
  for (const Case& c : cases) {
    SetUp();
    scan_.Rules().Verbose = true;
    RarBuilder b;
    b.Marker().Add({"a", Packed(2000, 1, 1)}).Block(c.type, c.flags, c.size, c.added);
    b.Raw(std::vector<uint8_t>(40, 0));
    out.clear();
    EXPECT_EQ(Run(b.Bytes()), Packed(2000, 1, 1)) << c.what;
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
  bytes[7 + 22] = 0x21;    // date 1 January 1981
  bytes[7 + 23] = 0x02;
  scan_.Rules().Verbose = true;
  for (const uint8_t fill : {0x00, 0x10, 0x6F}) {
    std::memset(scan_.Bytes(), fill, kReadBufferSize);
    scan_.NextFile();
    out.clear();
    EXPECT_EQ(Run(bytes), 0x02210000) << int{fill};
    EXPECT_EQ(out, std::string(30, ' ') + "01.01.1981-00:00:00\r\n");
    EXPECT_EQ(scan_.Scan().FileCount, 1u);
    EXPECT_TRUE(scan_.Scan().FormatError);  // 7 + 40 lies past the size
  }
}

TEST_F(RarScan, UnreachableStartAndReadErrorsEndQuietly) {
  RarBuilder b;
  b.Marker().Add({"a", Packed(2000, 1, 1)}).Add({"b", Packed(2001, 1, 1)});
  EXPECT_EQ(Run(b.Bytes(), -1), 0);
  EXPECT_FALSE(scan_.Scan().FormatError);

  MemoryByteFile file(b.Bytes());
  file.FailReadsFrom(7 + 33, 5);
  EXPECT_EQ(ScanRar(file, scan_.Ctx, 0, static_cast<int32_t>(b.Bytes().size())), Packed(2000, 1, 1));
  EXPECT_EQ(scan_.Scan().FileCount, 1u);
  EXPECT_FALSE(scan_.Scan().FormatError);
  EXPECT_EQ(out, "");
}

TEST_F(RarScan, StartsAtTheGivenOffset) {
  RarBuilder b;
  b.Raw(std::vector<uint8_t>(100, 'M')).Marker().Add({"a", Packed(2000, 1, 1)});
  EXPECT_EQ(Run(b.Bytes(), 100), Packed(2000, 1, 1));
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
      // RAR 3 archives end with a 0x7B block.
      {"rar/ssokolow/testfile.rar3.rar", "01.01.2001-00:00:00", "TESTFILE.TXT", 1, 0, false},
      {"rar/sharpcompress/Rar2.rar", "14.02.2022-09:38:20", "EXE\\TEST.EXE", 3, 2, false},
      {"rar/sharpcompress/Rar15.rar", "01.08.2022-19:23:04", "EXE\\TEST.EXE", 3, 2, false},
      // Unix host: directories by their mode (a DOS reading would count none);
      // the symbolic link counts as a file.
      {"rar/libarchive/test_read_format_rar.rar", "26.06.2011-14:59:06", "TESTDIR\\TEST.TXT", 3, 2, false},
      {"rar/rarfile/rar3-subdirs.rar", "20.07.2020-21:07:00", nullptr, 4, 6, false},
      {"rar/rarfile/rar3-readonly-unix.rar", "26.07.2020-22:11:42", "RO_DIR\\RO_FILE.TXT", 1, 1, false},
      // A Unix-owner service block (0x7A) between the members.
      {"rar/rarfile/rar3-owner.rar", "30.07.2020-22:48:16", "OWNER2.TXT", 2, 0, false},
      // Names: UTF-8 from a Unix host; Unicode names, one with surrogate
      // pairs; Japanese in folders. None of their letters is in 850.
      {"rar/rarfile/unicode.rar", "06.07.2011-16:48:04", "?????????.TXT", 2, 0, false},
      {"rar/rarfile/unicode2.rar", "06.07.2011-16:48:04", "????.TXT", 2, 0, false},
      {"rar/libarchive/test_read_format_rar_unicode.rar", "07.03.2012-16:38:58", "ABCDEFGHIJKLMNOPQRS???.TXT", 4, 2,
       false},
      // The middle volume holds only the continued part of one member.
      {"rar/rarfile/rar3-vols.part2.rar", "24.05.2016-11:42:36", "VOLS\\BIGFILE.TXT", 1, 0, false},
      // Members dated 0 (lsar shows 1979-12-31) fail the date window.
      {"rar/libarchive/test_read_format_rar3_lowdist_reset.rar", "00.00.1980-00:00:00", "", 0, 0, false},
      // Encrypted headers: nothing readable, the first block type is garbage.
      {"rar/libarchive/test_read_format_rar_encryption_header.rar", "00.00.1980-00:00:00", nullptr, 0, 0, true},
      // RAR 5: the old reading, until it has a scanner of its own.
      {"other/libarchive/test_read_format_rar5_compressed.rar", "00.00.1980-00:00:00", "", 0, 0, true},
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

}  // namespace
}  // namespace dv
