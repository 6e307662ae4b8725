#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>

#include "formats/arj_scanner.h"
#include "testkit/memory_byte_file.h"
#include "testkit/arj_builder.h"
#include "testkit/files.h"

namespace dv {
namespace {

using testkit::ArjEnd;
using testkit::ArjEntry;
using testkit::ArjHeader;
using testkit::ArjMainHeader;
using testkit::ArjOutcome;
using testkit::Bytes;
using testkit::Concat;
using testkit::Packed;

const std::string kErr = "Seek/Calc-Error...\r\n";

// The scan prints one such line per byte position without a header id, so n lines mean it resumed
// n bytes too early or passed n stray bytes.
std::string ErrLines(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += kErr;
  return s;
}

ArjOutcome ScanBytes(const Bytes& bytes, int64_t start = 0) {
  MemoryByteFile file(bytes.data(), bytes.size());
  return testkit::RunArjScan(ScanArj, file, start, static_cast<int32_t>(bytes.size()));
}

// The default size of 5 makes the walk step over member data before the next header; tests that
// cut or patch a header pass 0 so that nothing follows it.
ArjEntry Member(const std::string& name, uint32_t date, uint32_t size = 5) {
  ArjEntry e;
  e.Name = name;
  e.Date = date;
  e.CompressedSize = size;
  return e;
}

using testkit::ScopedZone;

const uint32_t kDate2003 = Packed(2003, 2, 1, 4, 5, 6);
const uint32_t kDate2005 = Packed(2005, 12, 31, 23, 59, 58);

// The second name is longer than the padded name column: it is printed whole and pushes its date
// to the right. Byte 0x84 becoming 0x8E shows that upper-casing follows the DOS code page, not
// just ASCII.
TEST(ArjScanner, MainHeaderIsNoMemberAndItsSizeFieldIsNotStepped) {
  // A main header whose field at 16 were added would end the walk at once.
  const Bytes bytes = Concat({ArjMainHeader(0x7FFFFFF0), ArjHeader(Member("a.txt", kDate2003)),
                              ArjHeader(Member("Long name \x84 with blanks, not cut.text", kDate2005)),
                              ArjEnd(), Bytes{'j', 'u', 'n', 'k'}});
  const ArjOutcome r = ScanBytes(bytes);
  EXPECT_EQ(r.FileCount, 2u);
  EXPECT_EQ(r.DirCount, 0u);
  EXPECT_FALSE(r.FormatError);  // bytes behind the end header are not looked at
  EXPECT_EQ(r.Result, static_cast<PackedDateTime>(kDate2005));
  EXPECT_EQ(r.NewestName, "LONG NAME \x8E WITH BLANKS, NOT CUT.TEXT");
  EXPECT_EQ(r.Output,
            "A.TXT                          01.02.2003-04:05:06\r\n"
            "LONG NAME \x8E WITH BLANKS, NOT CUT.TEXT 31.12.2005-23:59:58\r\n");
}

TEST(ArjScanner, EndOfFileAndStrayBytesBehindTheLastMember) {
  struct Case {
    int strayBytes;
    int lines;
  };
  // With three stray bytes the walk sees 60 60, 60 60 and then a lone 60, none of which is the id
  // 60 EA, so three lines appear. With none it stops exactly at the end and prints nothing.
  for (const Case c : {Case{0, 0}, Case{1, 1}, Case{3, 3}}) {
    Bytes bytes = Concat({ArjMainHeader(), ArjHeader(Member("A.TXT", kDate2003))});
    // 0x60 as the last byte: a one-byte read meets the preset second byte.
    bytes.insert(bytes.end(), static_cast<size_t>(c.strayBytes), 0x60);
    const ArjOutcome r = ScanBytes(bytes);
    SCOPED_TRACE(c.strayBytes);
    EXPECT_EQ(r.FileCount, 1u);
    EXPECT_EQ(r.FormatError, c.strayBytes > 0);
    EXPECT_EQ(r.Output, "A.TXT                          01.02.2003-04:05:06\r\n" + ErrLines(c.lines));
  }
}

// Behind a header the walk reads 16-bit words until one is zero, then skips the compressed size.
// Normally these are the two halves of the check value and a zero extended size. A zero met
// earlier stops it short, and the bytes left over become mismatch lines.
TEST(ArjScanner, WordsBehindTheHeader) {
  const Bytes nonZero6(6, 0x11);
  const Bytes zeroInside{0x11, 0x11, 0x00, 0x00, 0x11, 0x11};
  struct Case {
    const char* what;
    uint32_t checkValue;
    std::vector<Bytes> extended;
    uint32_t extendedCheck;
    int lines;          // resynchronisation lines before B
    bool secondFound;   // false: the word limit ended the walk
  };
  // Low half 0 stops at the first word, leaving 2 + 2 bytes, hence 4 lines; high half 0 leaves 2.
  // With the zero inside the extended header, 2 data bytes, 4 check bytes and the 2-byte final
  // size remain, hence 8. For the limit, 2 check words, 1 size word and 17 data words make 20.
  // With 16 data words, the low half of the extended check value is the 20th word, and although it
  // is zero the walk still ends.
  const Case cases[] = {
      {"check value low half 0", 0xABCD0000, {}, 0, 4, true},
      {"check value high half 0", 0x0000ABCD, {}, 0, 2, true},
      {"extended header in step", 0x11223344, {nonZero6}, 0x55667788, 0, true},
      {"zero word inside an extended header", 0x11223344, {zeroInside}, 0x55667788, 8, true},
      {"20 words without a zero", 0x11223344, {Bytes(34, 0x11)}, 0x55667788, 0, false},
      {"the 20th word is 0", 0x11223344, {Bytes(32, 0x11)}, 0xABCD0000, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ArjEntry a = Member("A.TXT", kDate2003);
    a.CheckValue = c.checkValue;
    a.Extended = c.extended;
    a.ExtendedCheckValue = c.extendedCheck;
    const Bytes bytes = Concat({ArjMainHeader(), ArjHeader(a), ArjHeader(Member("B.TXT", kDate2005)), ArjEnd()});
    const ArjOutcome r = ScanBytes(bytes);
    std::string expected = "A.TXT                          01.02.2003-04:05:06\r\n" + ErrLines(c.lines);
    if (c.secondFound) expected += "B.TXT                          31.12.2005-23:59:58\r\n";
    EXPECT_EQ(r.Output, expected);
    EXPECT_EQ(r.FileCount, c.secondFound ? 2u : 1u);
    EXPECT_EQ(r.FormatError, c.lines > 0);
  }
}

TEST(ArjScanner, FileTypesDecideWhatCounts) {
  ArjEntry dir = Member("SUBDIR", 0, 0);  // date 0 would fail the date test
  dir.FileType = 3;
  ArjEntry label = Member("LABEL", kDate2005, 0);
  label.FileType = 4;
  ArjEntry text = Member("TEXT.TXT", kDate2003);
  text.FileType = 1;
  ArjEntry undated = Member("UNDATED.TXT", Packed(1999, 13, 1));
  const Bytes bytes =
      Concat({ArjMainHeader(), ArjHeader(dir), ArjHeader(label), ArjHeader(undated), ArjHeader(text), ArjEnd()});
  const ArjOutcome r = ScanBytes(bytes);
  EXPECT_EQ(r.DirCount, 1u);
  EXPECT_EQ(r.FileCount, 1u);
  EXPECT_FALSE(r.FormatError);
  EXPECT_EQ(r.Result, static_cast<PackedDateTime>(kDate2003));
  EXPECT_EQ(r.Output, "TEXT.TXT                       01.02.2003-04:05:06\r\n");
}

// Up to 80 characters are kept. Beyond that, each further character replaces the 80th, so 79 N
// followed by XYZ is stored as 79 N and Z.
TEST(ArjScanner, NameLengthRule) {
  const std::string first79(79, 'N');
  struct Case {
    std::string name;
    std::string stored;
  };
  const Case cases[] = {
      {first79 + "X", first79 + "X"},
      {first79 + "XY", first79 + "Y"},
      {first79 + "XYZ", first79 + "Z"},
  };
  for (const Case& c : cases) {
    const ArjOutcome r = ScanBytes(Concat({ArjHeader(Member(c.name, kDate2003)), ArjEnd()}));
    EXPECT_EQ(r.NewestName, c.stored);
    EXPECT_EQ(r.Output, c.stored + " 01.02.2003-04:05:06\r\n");
  }
}

// A block read copies only the start of a header; a name or a comment that
// reaches past it must still be read whole, and the words behind it found.
TEST(ArjScanner, HeadersReachingPastTheFirstBytesRead) {
  ArjEntry longName = Member(std::string(299, 'N') + "Z", kDate2003);
  ArjEntry longComment = Member("COMMENT.TXT", kDate2003);
  longComment.Comment = std::string(400, 'c');
  ArjEntry both = Member(std::string(150, 'B') + "Q", kDate2003);
  both.Comment = std::string(7000, 'c');  // the words lie near the end of the block
  for (const ArjEntry& first : {longName, longComment, both}) {
    const ArjOutcome r =
        ScanBytes(Concat({ArjHeader(first), ArjHeader(Member("NEXT.TXT", kDate2005)), ArjEnd()}));
    std::string firstName = first.Name.size() > 80 ? first.Name.substr(0, 79) + first.Name.back() : first.Name;
    firstName.resize(std::max<size_t>(firstName.size(), 30), ' ');
    EXPECT_EQ(r.Output, firstName + " 01.02.2003-04:05:06\r\nNEXT.TXT                       31.12.2005-23:59:58\r\n");
    EXPECT_EQ(r.FileCount, 2u);
    EXPECT_EQ(r.NewestName, "NEXT.TXT");
    EXPECT_FALSE(r.FormatError);
  }
}

TEST(ArjScanner, NameCutShortByTheEndOfFileEndsThere) {
  Bytes bytes = ArjHeader(Member("ABCDEFGH.TXT", kDate2003, 0));
  // The header still declares its full length, 30 + 13 + 1 bytes, so the walk steps to 48 while
  // the file ends at 38.
  bytes.resize(4 + 30 + 4);  // the file ends after "ABCD"
  const ArjOutcome r = ScanBytes(bytes);
  EXPECT_EQ(r.NewestName, "ABCD");
  EXPECT_EQ(r.FileCount, 1u);
  EXPECT_FALSE(r.FormatError);  // the next position lies past the end
}

TEST(ArjScanner, NewestNameFirstOfEqualDatesNormalisedAndNotIgnored) {
  const Bytes bytes = Concat({ArjMainHeader(), ArjHeader(Member("FIRST.TXT", kDate2005)),
                              ArjHeader(Member("docs/file_id.diz", kDate2005 + 1)),
                              ArjHeader(Member("SECOND.TXT", kDate2005)), ArjHeader(Member("old.txt", kDate2003)),
                              ArjEnd()});
  EXPECT_EQ(ScanBytes(bytes).NewestName, "DOCS\\FILE_ID.DIZ");

  MemoryByteFile file(bytes.data(), bytes.size());
  const std::vector<std::string> ignore = {"FILE_ID.DIZ"};
  const ArjOutcome r = testkit::RunArjScan(ScanArj, file, 0, static_cast<int32_t>(bytes.size()), &ignore);
  EXPECT_EQ(r.FileCount, 3u);  // the ignored member is listed, not counted
  EXPECT_EQ(r.NewestName, "FIRST.TXT");
  EXPECT_EQ(r.Result, static_cast<PackedDateTime>(kDate2005));
  EXPECT_NE(r.Output.find("DOCS/FILE_ID.DIZ"), std::string::npos);
}

ArjEntry UnixMember() {
  ArjEntry unixMember = Member("UNIX.TXT", 1000000000);  // 2001-09-09 01:46:40 UTC
  unixMember.HostOs = 2;
  return unixMember;
}

TEST(ArjScanner, UnixHostDateIsConvertedToLocalTime) {
  ScopedZone zone("UTC");
  ArjEntry unixMember = UnixMember();
  const Bytes bytes = Concat({ArjMainHeader(0, 2), ArjHeader(unixMember), ArjEnd()});
  EXPECT_EQ(ScanBytes(bytes).Output, "UNIX.TXT                       09.09.2001-01:46:40\r\n");
  // From any other host the same field is a DOS date: 26 December 2009.
  unixMember.HostOs = 0;
  const ArjOutcome dos = ScanBytes(Concat({ArjHeader(unixMember), ArjEnd()}));
  EXPECT_EQ(dos.Result, 1000000000);
}

TEST(ArjScanner, UnixHostDateIsConvertedToLocalTimeInBerlin) {
  ScopedZone zone("Europe/Berlin");
  const Bytes bytes = Concat({ArjMainHeader(0, 2), ArjHeader(UnixMember()), ArjEnd()});
  EXPECT_EQ(ScanBytes(bytes).Output, "UNIX.TXT                       09.09.2001-03:46:40\r\n");
}

TEST(ArjScanner, StartOffsetOnAFileHeaderBehindProgramCode) {
  Bytes code(300, 0xCC);
  code[0] = 'M';
  code[1] = 'Z';
  const Bytes bytes = Concat({code, ArjHeader(Member("INSIDE.TXT", kDate2003)), ArjEnd()});
  // Had the walk begun at 0, the 300 code bytes would have set FormatError. No main header is
  // needed in front of the first member.
  const ArjOutcome r = ScanBytes(bytes, 300);
  EXPECT_EQ(r.FileCount, 1u);
  EXPECT_FALSE(r.FormatError);
  EXPECT_EQ(r.NewestName, "INSIDE.TXT");
}

TEST(ArjScanner, ReadFailuresAndSizesPastTheEnd) {
  const Bytes a = ArjHeader(Member("A.TXT", kDate2003));
  const Bytes bytes = Concat({a, ArjHeader(Member("B.TXT", kDate2005)), ArjEnd()});
  struct Case {
    const char* what;
    int64_t failFrom;
    bool formatError;
    std::string errLines;
  };
  // A failed block read shows the preset bytes: one mismatch line, then the end.
  // A failed word read ends the walk silently.
  const Case cases[] = {{"block read fails", static_cast<int64_t>(a.size()), true, kErr},
                        {"word read fails", 4 + 30 + 7, false, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryByteFile file(bytes.data(), bytes.size());
    file.FailReadsFrom(c.failFrom, 5);
    const ArjOutcome r = testkit::RunArjScan(ScanArj, file, 0, static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(r.FileCount, 1u);
    EXPECT_EQ(r.FormatError, c.formatError);
    EXPECT_EQ(r.Output, "A.TXT                          01.02.2003-04:05:06\r\n" + c.errLines);
  }

  // A compressed size that would wrap 32-bit arithmetic back into the file.
  ArjEntry huge = Member("HUGE.TXT", kDate2003, 0);
  const Bytes hugeHeader = ArjHeader(huge);
  Bytes wrapped = Concat({hugeHeader, ArjHeader(Member("B.TXT", kDate2005)), ArjEnd()});
  // This is -10 in 32 bits. Wrapped addition would land 10 bytes before B.TXT, print mismatch
  // lines and then count B as a second file; the wider sum lies past the end and stops the walk.
  const uint32_t back = 0xFFFFFFFFu - 9;
  for (int i = 0; i < 4; ++i) wrapped[16 + i] = static_cast<uint8_t>(back >> (8 * i));
  const ArjOutcome r = ScanBytes(wrapped);
  EXPECT_EQ(r.FileCount, 1u);
  EXPECT_FALSE(r.FormatError);
}

// A real archive's member lines: the names as stored, directories listed
// too. (Its results, and those of the other fixtures, are checked in
// scanner_table_test.cpp.)
TEST(ArjScanner, RealArchiveListsEveryMember) {
  ScopedZone zone("UTC");
  const ArjOutcome r = ScanBytes(testkit::ReadBytes(std::string(DALVOREN_FIXTURES) + "/arj/unix-dirs.arj"));
  EXPECT_EQ(r.Output,
            "DOCS/NEWEST.TXT                08.07.2004-09:10:12\r\n"
            "MIDDLE.TXT                     04.03.1999-05:06:08\r\n"
            "OLD.TXT                        02.01.1991-03:04:06\r\n");
}

// The same two files from a Win32 host (DOS time, two hours ahead of UTC)
// and from a Unix host (UTC): in the creator's zone both give the same date.
TEST(ArjScanner, RealArchivesFromTwoHostsAgreeInBerlin) {
  ScopedZone berlin("Europe/Berlin");
  const std::string dir = std::string(DALVOREN_FIXTURES) + "/arj/";
  const ArjOutcome win = ScanBytes(testkit::ReadBytes(dir + "bla.arj"));
  const ArjOutcome unix = ScanBytes(testkit::ReadBytes(dir + "bla.unix.arj"));
  EXPECT_EQ(unix.Result, win.Result);
  EXPECT_EQ(unix.NewestName, "TEST1.XML");
  EXPECT_FALSE(unix.FormatError);
}

}  // namespace
}  // namespace dv
