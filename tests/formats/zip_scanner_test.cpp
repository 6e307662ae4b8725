#include "formats/zip_scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "testkit/memory_byte_file.h"
#include "support/windowed_byte_file.h"
#include "support/platform.h"
#include "testkit/zip_builder.h"
#include "testkit/test_scan.h"

namespace dv {

namespace {

using testkit::Bytes;
using testkit::Packed;
using testkit::ZipMember;

// Upper bound of the date window, itself still accepted; one packed step more is rejected.
const PackedDateTime kStart = Packed(2020, 6, 1, 12, 0, 0);

class ZipScan : public ::testing::Test {
 protected:
  void SetUp() override {
    scan_.Rules().Window.Upper = kStart;
    CaptureOutput(&out);
  }
  void TearDown() override { CaptureOutput(nullptr); }
  // Walks the archive twice, each time as a fresh file, through a file that
  // copies what it reads and through one that lends it (the host's file
  // lends from its window), over different buffer contents, as after two
  // different files: the two walks must agree in every respect. The lending
  // walk's results stay.
  PackedDateTime Run(const Bytes& bytes, int64_t start = 0, int64_t fileSize = -1, int64_t failFrom = -1,
                     int error = 0) {
    const int64_t size = fileSize < 0 ? static_cast<int64_t>(bytes.size()) : fileSize;
    const std::string outBefore = out;
    std::memset(scan_.Bytes(), 0xA5, kReadBufferSize);
    scan_.NextFile();
    MemoryByteFile copying(bytes.data(), bytes.size());
    copying.LendBytes(false);
    if (failFrom >= 0) copying.FailReadsFrom(failFrom, error);
    const PackedDateTime copied = ScanZip(copying, scan_.Ctx, start, size);
    const ArchiveScan afterCopying = scan_.Scan();
    const std::string outCopying = out;
    out = outBefore;
    std::memset(scan_.Bytes(), 0x50, kReadBufferSize);
    scan_.NextFile();
    MemoryByteFile lending(bytes.data(), bytes.size());
    if (failFrom >= 0) lending.FailReadsFrom(failFrom, error);
    const PackedDateTime lent = ScanZip(lending, scan_.Ctx, start, size);
    EXPECT_EQ(lent, copied);
    EXPECT_EQ(out, outCopying);
    EXPECT_EQ(scan_.Scan().FileCount, afterCopying.FileCount);
    EXPECT_EQ(scan_.Scan().DirCount, afterCopying.DirCount);
    EXPECT_EQ(scan_.Scan().FormatError, afterCopying.FormatError);
    EXPECT_EQ(scan_.Scan().NewestName, afterCopying.NewestName);
    EXPECT_EQ(lending.Position(), copying.Position());
    return lent;
  }
  testkit::TestScan scan_;
  std::string out;
};

// Pads the name to 30 columns: DIR/ gets 26 blanks, then one more before the date. The subtraction
// is unsigned, so names may have at most 30 characters; the 80-character test writes its line out
// instead.
std::string Line(const std::string& paddedName, const std::string& date) {
  return paddedName + std::string(30 - paddedName.size(), ' ') + " " + date + "\r\n";
}

TEST_F(ZipScan, MemberStepOrderAndVerboseLines) {
  scan_.Rules().Verbose = true;
  scan_.IgnoreList = {"FILE_ID.DIZ"};
  const PackedDateTime newest = Packed(2019, 5, 5, 10, 0, 0);
  const Bytes zip = testkit::BuildZip({
      {"dir/", Packed(1999, 1, 1), "", 0x10},
      {"olddir/", scan_.Rules().Window.Lower, "", 0x10},           // implausible directory: nothing
      {"at-lower.txt", scan_.Rules().Window.Lower, "x"},           // the lower bound itself fails
      {"docs/file_id.diz", kStart, "ignored"},              // listed, never counted
      {"src/First.txt", newest, "1"},
      {"second.txt", newest, "2"},                          // equal date keeps the first
      {"future.txt", kStart + 1, "f"},                      // two seconds after the start
      {"lower2.txt", scan_.Rules().Window.Lower + 1, "l"},
      {"month13.txt", static_cast<PackedDateTime>(0x29A10000), "m"},
      {"upper.txt", Packed(2020, 6, 1, 11, 59, 58), "u"},
  });
  EXPECT_EQ(Run(zip), Packed(2020, 6, 1, 11, 59, 58));
  EXPECT_EQ(scan_.Scan().FileCount, 4u);
  EXPECT_EQ(scan_.Scan().DirCount, 1u);
  EXPECT_FALSE(scan_.Scan().FormatError);
  EXPECT_EQ(scan_.Scan().NewestName, "UPPER.TXT");
  EXPECT_EQ(out, Line("DIR/", "01.01.1999-00:00:00") +
                     Line("DOCS/FILE_ID.DIZ", "01.06.2020-12:00:00") +
                     Line("SRC/FIRST.TXT", "05.05.2019-10:00:00") +
                     Line("SECOND.TXT", "05.05.2019-10:00:00") +
                     Line("LOWER2.TXT", "01.01.1980-00:00:02") +
                     Line("UPPER.TXT", "01.06.2020-11:59:58"));
}

TEST_F(ZipScan, NewestNameIsNormalisedAndEqualDatesKeepTheFirst) {
  const PackedDateTime date = Packed(2001, 2, 3, 4, 5, 6);
  EXPECT_EQ(Run(testkit::BuildZip({{"old.txt", date - 100, "o"},
                                   {"sub/N\x84me.txt \t", date, "a"},
                                   {"later.txt", date, "b"}})),
            date);
  EXPECT_EQ(scan_.Scan().NewestName, "SUB\\N\x8E" "ME.TXT");
  EXPECT_EQ(scan_.Scan().FileCount, 3u);
}

// A name of any length counts; the listing shows it whole, NewestName keeps
// its first 80 characters. A name longer than the bytes read at once is cut
// there, but its last byte still tells a folder.
TEST_F(ZipScan, NamesOfAnyLengthCount) {
  scan_.Rules().Verbose = true;
  const std::string name200 = std::string(196, 'n') + ".txt", name81(81, 'm'), deep(9000, 'd');
  const PackedDateTime older = Packed(1990, 1, 1), newer = Packed(2000, 1, 1);
  EXPECT_EQ(Run(testkit::BuildZip({{name81, older, "x"}, {name200, newer, "y"}, {deep + "/", newer, ""}})), newer);
  EXPECT_EQ(scan_.Scan().FileCount, 2u);
  EXPECT_EQ(scan_.Scan().DirCount, 1u);
  EXPECT_FALSE(scan_.Scan().FormatError);
  EXPECT_EQ(scan_.Scan().NewestName, std::string(80, 'N'));
  EXPECT_EQ(out.substr(0, 83), std::string(81, 'M') + " 0");
  EXPECT_EQ(out.find(std::string(196, 'N') + ".TXT 01.01.2000-00:00:00\r\n"), size_t{83 + 20});
}

// A folder is an entry with DOS attribute 0x10, a name ending in '/' or '\',
// or, from a Unix archiver, a directory mode in the high 16 bits of the
// external attributes.
TEST_F(ZipScan, FolderEntries) {
  const PackedDateTime date = Packed(2005, 5, 5);
  const struct {
    const char* what;
    const char* name;
    uint32_t attr;
    uint16_t madeBy;
    bool folder;
  } cases[] = {
      {"DOS attribute", "dir", 0x10, 0x0014, true},
      {"trailing slash", "META-INF/", 0, 0x0014, true},
      {"trailing backslash", "dir\\", 0, 0x0014, true},
      {"Unix directory mode", "dir", 0x41ED0000, 0x031E, true},
      {"Unix file mode", "file", 0x81A40000, 0x031E, false},
      {"Unix symlink mode", "link", 0xA1FF0000, 0x031E, false},
      {"directory bits from a DOS archiver", "file", 0x41ED0000, 0x0014, false},
      {"slash inside the name", "dir/file", 0, 0x0014, false},
  };
  for (const auto& c : cases) {
    ZipMember entry(c.name, date, "", c.attr);
    entry.MadeBy = c.madeBy;
    EXPECT_EQ(Run(testkit::BuildZip({entry, {"older.txt", date - 100, "x"}})), c.folder ? date - 100 : date)
        << c.what;
    EXPECT_EQ(scan_.Scan().DirCount, c.folder ? 1u : 0u) << c.what;
    EXPECT_EQ(scan_.Scan().FileCount, c.folder ? 1u : 2u) << c.what;
  }
}

// Names marked as UTF-8 (flag bit 11), carried in UTF-8 by a Unicode path
// field whose CRC-32 matches the stored name, or made on Unix in UTF-8, are
// shown and matched in 850; what 850 lacks is '?', and what is no UTF-8
// stays as stored.
TEST_F(ZipScan, Utf8NamesInCodePage850) {
  const std::string utf8Mull = "M\xC3\xBCll.txt";  // Müll.txt
  const struct {
    const char* what;
    std::string stored;
    uint16_t flags;
    std::string extra;
    std::string name;          // NewestName
    uint16_t madeBy = 0x0014;  // DOS, 2.0
  } cases[] = {
      {"bit 11", utf8Mull, 0x0800, "", "M\x9ALL.TXT"},
      {"bit 11, path", "Stra\xC3\x9F" "e/Gr\xC3\xB6\xC3\x9F" "e.txt", 0x0800, "", "STRA\xE1" "E\\GR\x99\xE1" "E.TXT"},
      {"bit 11, euro sign", "\xE2\x82\xACuro.txt", 0x0800, "", "?URO.TXT"},
      {"bit 11, CJK", "\xE6\x97\xA5\xE6\x9C\xAC.txt", 0x0800, "", "??.TXT"},
      {"bit 11, no UTF-8", "M\x81ll.txt", 0x0800, "", "M\x9ALL.TXT"},
      {"no bit 11", utf8Mull, 0, "", "M\xC3\xBCLL.TXT"},
      {"made on Unix", utf8Mull, 0, "", "M\x9ALL.TXT", 0x031E},
      {"made on Unix, no UTF-8", "M\x81ll.txt", 0, "", "M\x9ALL.TXT", 0x031E},
      {"made on Unix, ASCII", "Mull.txt", 0, "", "MULL.TXT", 0x031E},
      {"Unicode path", utf8Mull, 0, testkit::UnicodePathField(utf8Mull, utf8Mull), "M\x9ALL.TXT"},
      {"Unicode path, stored in a DOS code page", "\x80_for_Dollar.txt", 0,
       testkit::UnicodePathField("\x80_for_Dollar.txt", "\xE2\x82\xAC_for_Dollar.txt"), "?_FOR_DOLLAR.TXT"},
      {"Unicode path, CRC of another name", utf8Mull, 0, testkit::UnicodePathField("Mull.txt", utf8Mull),
       "M\xC3\xBCLL.TXT"},
      {"Unicode path, version 2", utf8Mull, 0, testkit::UnicodePathField(utf8Mull, utf8Mull, 2), "M\xC3\xBCLL.TXT"},
      {"Unicode path, no UTF-8", utf8Mull, 0, testkit::UnicodePathField(utf8Mull, "M\xFCll.txt"),
       "M\xC3\xBCLL.TXT"},
      {"bit 11 before the Unicode path", "a.txt", 0x0800, testkit::UnicodePathField("a.txt", "b.txt"), "A.TXT"},
  };
  for (const auto& c : cases) {
    ZipMember m(c.stored, Packed(2019, 1, 1), "x");
    m.Flags = c.flags;
    m.CentralExtra = c.extra;
    m.MadeBy = c.madeBy;
    EXPECT_EQ(Run(testkit::BuildZip({m})), Packed(2019, 1, 1)) << c.what;
    EXPECT_EQ(scan_.Scan().NewestName, c.name) << c.what;
  }
}

TEST_F(ZipScan, Utf8NamesAreListedAndIgnoredAsTheUserKnowsThem) {
  scan_.Rules().Verbose = true;
  scan_.IgnoreList = {"M\x9ALL.TXT", "FILE_ID.DIZ"};
  ZipMember mull("m\xC3\xBCll.txt", Packed(2019, 3, 3), "1");
  ZipMember diz("docs/FILE_ID.DIZ", Packed(2019, 2, 2), "2");
  ZipMember size("Gr\xC3\xB6\xC3\x9F" "e.txt", Packed(2019, 1, 1), "3");
  mull.Flags = diz.Flags = size.Flags = 0x0800;
  EXPECT_EQ(Run(testkit::BuildZip({mull, diz, size})), Packed(2019, 1, 1));
  EXPECT_EQ(scan_.Scan().FileCount, 1u);
  EXPECT_EQ(scan_.Scan().NewestName, "GR\x99\xE1" "E.TXT");
  EXPECT_EQ(out, Line("M\x9ALL.TXT", "03.03.2019-00:00:00") + Line("DOCS/FILE_ID.DIZ", "02.02.2019-00:00:00") +
                     Line("GR\x99\xE1" "E.TXT", "01.01.2019-00:00:00"));
}

// A short stored name with a long Unicode path counts; NewestName keeps 80.
TEST_F(ZipScan, LongUnicodePathKeepsEightyInTheNewestName) {
  ZipMember shortStored("short.txt", Packed(2019, 1, 1), "x");
  shortStored.CentralExtra = testkit::UnicodePathField("short.txt", std::string(100, 'L'));
  EXPECT_EQ(Run(testkit::BuildZip({shortStored})), Packed(2019, 1, 1));
  EXPECT_EQ(scan_.Scan().FileCount, 1u);
  EXPECT_EQ(scan_.Scan().NewestName, std::string(80, 'L'));
}

// A member is tested against the ignore list by its name whether or not it
// is listed and whether or not it is the newest so far.
TEST_F(ZipScan, IgnoredMembersAreFoundByNameListedOrNot) {
  scan_.IgnoreList = {"B.TXT"};
  for (const bool verbose : {false, true}) {
    scan_.Rules().Verbose = verbose;
    const Bytes zip = testkit::BuildZip({{"a.txt", Packed(2003, 3, 3), "a"},
                                         {"sub/b.txt", Packed(2002, 2, 2), "b"},
                                         {"sub/", Packed(2004, 4, 4), "", 0x10},
                                         {"c.txt", Packed(2001, 1, 1), "c"}});
    EXPECT_EQ(Run(zip), Packed(2003, 3, 3)) << verbose;
    EXPECT_EQ(scan_.Scan().FileCount, 2u) << verbose;
    EXPECT_EQ(scan_.Scan().DirCount, 1u) << verbose;
    EXPECT_EQ(scan_.Scan().NewestName, "A.TXT") << verbose;
  }
}

// Central records each shorter than the one before: a lending walk keeps
// track of more of them than at once, and must leave the buffer as one that
// copies each.
TEST_F(ZipScan, EmptyArchiveAndArchiveWithoutEndRecordEndQuietly) {
  EXPECT_EQ(Run(testkit::EndRecord(0, 0, 0)), 0);
  EXPECT_EQ(scan_.Scan().FileCount + scan_.Scan().DirCount, 0u);
  EXPECT_FALSE(scan_.Scan().FormatError);

  // The last central header ends exactly at the file's end.
  Bytes zip = testkit::BuildZip({{"a.txt", Packed(1995, 1, 1), "a"}});
  zip.resize(zip.size() - 22);
  EXPECT_EQ(Run(zip), Packed(1995, 1, 1));
  EXPECT_FALSE(scan_.Scan().FormatError);
  EXPECT_EQ(out, "");
}

TEST_F(ZipScan, NoPkTestBehindAProgramStub) {
  Bytes file(300, 'x');
  testkit::Append(file, testkit::BuildZip({{"a.txt", Packed(1995, 1, 1), "a"}}));
  EXPECT_EQ(Run(file, 300), Packed(1995, 1, 1));
  EXPECT_FALSE(scan_.Scan().FormatError);
  // At position 0 the same bytes are no ZIP.
  EXPECT_EQ(Run(file, 0), 0);
  EXPECT_TRUE(scan_.Scan().FormatError);
  EXPECT_EQ(out, "Not a vaild PK-File\r\n");
}

// Each damage ends the walk; the members met before it keep their counts.
TEST_F(ZipScan, DamagedRecordsEndTheWalk) {
  const PackedDateTime date = Packed(1996, 7, 8, 9, 10, 12);
  const Bytes good = testkit::BuildZip({{"a.txt", date, "alpha"}, {"b.txt", date - 2, "beta"}});
  const size_t central = 2 * 30 + 10 + 9;  // both local headers with names and data
  struct Case {
    const char* what;
    Bytes bytes;
    int32_t fileSize;  // -1: the bytes' length
    PackedDateTime result;
    bool formatError;
    std::string output;
  };
  auto with = [&](size_t at, uint32_t value, int width) {
    Bytes b = good;
    if (width == 2) testkit::PutWord(b, at, static_cast<uint16_t>(value));
    if (width == 4) testkit::PutLong(b, at, value);
    if (width == 1) b[at] = static_cast<uint8_t>(value);
    return b;
  };
  auto cut = [&](size_t length) { return Bytes(good.begin(), good.begin() + static_cast<long>(length)); };
  const std::vector<Case> cases = {
      {"not PK at 0", with(1, 'k', 1), -1, 0, true, "Not a vaild PK-File\r\n"},
      // Without a zip64 field the size cannot be known: on at the central directory.
      {"64-bit size marker alone", with(18, 0xFFFFFFFF, 4), -1, date, false, ""},
      {"size wrapping 32 bits", with(18, 0xFFFFFFF0, 4), -1, 0, true, ""},
      {"cut inside member data", cut(33), -1, 0, true, ""},
      {"FileSize smaller than the file", good, 40, 0, true, ""},
      {"local name length 0", with(26, 0, 2), -1, 0, false, ""},
      {"local name begins with a blank", with(30, ' ', 1), -1, 0, false, ""},
      {"local name begins with a control byte", with(30, 0x01, 1), -1, 0, false, ""},
      {"local header of 30 bytes", cut(30), -1, 0, false, ""},
      {"central header of 46 bytes", cut(central + 46), -1, 0, false, ""},
      {"second central header of 46 bytes", cut(central + 46 + 5 + 46), -1, date, false, ""},
      {"unknown record kind", with(central + 2, 9, 1), -1, 0, false, ""},
      {"central sizes beyond FileSize", with(central + 32, 0xFFFF, 2), -1, date, true, ""},
  };
  for (const Case& c : cases) {
    scan_.NextFile();
    out.clear();
    EXPECT_EQ(Run(c.bytes, 0, c.fileSize), c.result) << c.what;
    EXPECT_EQ(scan_.Scan().FormatError, c.formatError) << c.what;
    EXPECT_EQ(out, c.output) << c.what;
  }
}

TEST_F(ZipScan, CentralNameCutByTheFileEndHoldsTheBytesPresent) {
  Bytes zip = testkit::BuildZip({{"abcdefgh.txt", Packed(1995, 1, 1), "a"}});
  zip.resize(zip.size() - 22 - 4);  // no end record, name cut to "abcdefgh"
  EXPECT_EQ(Run(zip, 0, static_cast<int32_t>(zip.size()) + 4), Packed(1995, 1, 1));
  EXPECT_EQ(scan_.Scan().NewestName, "ABCDEFGH");
}

TEST_F(ZipScan, ReadErrorLineCarriesPositionAndNumber) {
  // One local header with 477 data bytes puts the central directory at 512.
  const PackedDateTime date = Packed(1999, 9, 9);
  const Bytes zip = testkit::BuildZip({{"a.txt", date, std::string(477, 'd')}, {"b.txt", date, "b"}});
  EXPECT_EQ(Run(zip, 0, -1, 512 + 30 + 5 + 1, 5), 0);  // the second local header fails
  EXPECT_EQ(out, "Error during Read Pos : 548 IO : 5\r\n");
  EXPECT_FALSE(scan_.Scan().FormatError);

  // Members before the failing read keep their date.
  out.clear();
  const size_t secondCentral = 512 + 36 + 46 + 5;
  EXPECT_EQ(Run(zip, 0, -1, static_cast<int64_t>(secondCentral), 5), date);
  EXPECT_EQ(out, "Error during Read Pos : " + std::to_string(secondCentral) + " IO : 5\r\n");
  EXPECT_EQ(scan_.Scan().FileCount, 1u);
}

TEST_F(ZipScan, StreamedMembersAreFoundThroughTheCentralDirectory) {
  const PackedDateTime a = Packed(2002, 4, 1, 10), b = Packed(2007, 9, 9, 21, 45, 30);
  std::vector<ZipMember> members = {{"alpha.txt", a, "first"}, {"beta.txt", b, "second member"}};
  members[1].DataDescriptor = true;  // the first is stepped over, the second is not
  const Bytes zip = testkit::BuildZip(members, "a comment with PK\x05\x06 inside? no");
  EXPECT_EQ(Run(zip), b);
  EXPECT_EQ(scan_.Scan().FileCount, 2u);
  EXPECT_FALSE(scan_.Scan().FormatError);

  // Behind a program stub the offsets in the records are not adjusted; the
  // directory's start follows from the end record's position alone.
  Bytes sfx(1000, 0);
  testkit::Append(sfx, zip);
  EXPECT_EQ(Run(sfx, 1000), b);
  EXPECT_EQ(scan_.Scan().FileCount, 2u);
}

TEST_F(ZipScan, StreamedArchiveWithoutAFollowableDirectoryIsAFormatError) {
  std::vector<ZipMember> members = {{"alpha.txt", Packed(2002, 4, 1), "first"}};
  members[0].DataDescriptor = true;
  const Bytes zip = testkit::BuildZip(members);
  const size_t record = zip.size() - 22;
  Bytes noRecord(zip.begin(), zip.begin() + static_cast<long>(record));
  Bytes badSize = zip;
  testkit::PutLong(badSize, record + 12, 10);  // lands inside the data descriptor
  Bytes hugeSize = zip;
  testkit::PutLong(hugeSize, record + 12, 0xFFFFFFFF);
  Bytes backwards = zip;
  testkit::PutLong(backwards, record + 12, static_cast<uint32_t>(record));  // start at 0
  for (const Bytes& bytes : {noRecord, badSize, hugeSize, backwards}) {
    EXPECT_EQ(Run(bytes), 0);
    EXPECT_TRUE(scan_.Scan().FormatError);
    EXPECT_EQ(scan_.Scan().FileCount, 0u);
  }
  EXPECT_EQ(out, "");
}

// ZIP64: sizes of 0xFFFFFFFF stand in the zip64 field of the local header;
// a streamed archive is followed to its central directory, which then ends
// where the zip64 end record begins, whose size stands there when the end
// record says 0xFFFFFFFF.
TEST_F(ZipScan, Zip64ArchivesAreFollowed) {
  const PackedDateTime newest = Packed(2019, 6, 6, 6, 6, 6);
  auto members = [&](bool zip64, bool streamed) {
    std::vector<ZipMember> m = {{"a.txt", newest - 100, "alpha"}, {"b.txt", newest, "beta"}, {"d/", newest, ""}};
    m[2].ExternalAttr = 0x41ED0000;
    for (ZipMember& member : m) {
      member.Zip64 = zip64;
      member.DataDescriptor = streamed;
    }
    return m;
  };
  testkit::ZipEnd zip64End;
  zip64End.Zip64 = true;
  testkit::ZipEnd extensible = zip64End;
  extensible.Zip64Extensible = std::string(30, 'e');
  // The zip64 end record where the locator says, but the end record's size
  // real (as Info-ZIP writes it) and its offset 0xFFFFFFFF.
  Bytes sizeKept = testkit::BuildZip(members(true, true), zip64End);
  const size_t record = sizeKept.size() - 22;
  const uint32_t directorySize = static_cast<uint32_t>(
      testkit::CentralHeader(members(true, true)[0], 0).size() * 2 + testkit::CentralHeader(members(true, true)[2], 0).size());
  testkit::PutLong(sizeKept, record + 12, directorySize);
  // Bytes in front of the archive: the locator's offset counts from the
  // archive's start.
  Bytes prefixed(100, 'x');
  testkit::Append(prefixed, testkit::BuildZip(members(true, true), zip64End));
  // A locator pointing nowhere, and no extensible data: the record right
  // before the locator is taken.
  Bytes locatorAstray = testkit::BuildZip(members(true, true), zip64End);
  testkit::PutLong(locatorAstray, record - 20 + 8, 7);
  // A local zip64 field too short for the compressed size: the walk goes on
  // at the central directory.
  Bytes localFieldShort = testkit::BuildZip(members(true, false), zip64End);
  localFieldShort[30 + 5 + 2] = 8;
  const struct {
    const char* what;
    Bytes bytes;
    int64_t start;
  } cases[] = {
      {"local zip64 field too short", localFieldShort, 0},
      {"sizes in zip64 fields, zip64 end record", testkit::BuildZip(members(true, false), zip64End), 0},
      {"sizes in zip64 fields, classic end record", testkit::BuildZip(members(true, false)), 0},
      {"classic members, zip64 end record", testkit::BuildZip(members(false, false), zip64End), 0},
      {"streamed, 64-bit data descriptors", testkit::BuildZip(members(true, true), zip64End), 0},
      {"streamed, zip64 end record with extensible data", testkit::BuildZip(members(true, true), extensible), 0},
      {"streamed, the end record's size real", sizeKept, 0},
      {"streamed, behind 100 bytes", prefixed, 100},
      {"streamed, the locator astray", locatorAstray, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run(c.bytes, c.start), newest) << c.what;
    EXPECT_EQ(scan_.Scan().FileCount, 2u) << c.what;
    EXPECT_EQ(scan_.Scan().DirCount, 1u) << c.what;
    EXPECT_FALSE(scan_.Scan().FormatError) << c.what;
    EXPECT_EQ(scan_.Scan().NewestName, "B.TXT") << c.what;
  }
  EXPECT_EQ(out, "");
}

// Damage of the zip64 records of a streamed archive: the central directory
// cannot be found, a format error.
TEST_F(ZipScan, Zip64DamageIsAFormatError) {
  std::vector<ZipMember> members = {{"a.txt", Packed(2019, 6, 6), "alpha"}};
  members[0].Zip64 = members[0].DataDescriptor = true;
  testkit::ZipEnd zip64End;
  zip64End.Zip64 = true;
  const Bytes good = testkit::BuildZip(members, zip64End);
  const size_t record = good.size() - 22, locator = record - 20, end64 = locator - 56;
  Bytes noRecord = good;
  noRecord[end64 + 3] = 9;  // not "PK\6\6" where the locator and the layout say
  Bytes noLocatorSizeMaxed = good;
  noLocatorSizeMaxed[locator + 3] = 9;
  Bytes hugeSize = good;
  testkit::PutLong(hugeSize, end64 + 40 + 4, 1);  // 4 GiB and more
  for (const Bytes& bytes : {noRecord, noLocatorSizeMaxed, hugeSize}) {
    EXPECT_EQ(Run(bytes), 0);
    EXPECT_TRUE(scan_.Scan().FormatError);
    EXPECT_EQ(scan_.Scan().FileCount, 0u);
  }
  // A local size in a zip64 field that runs past the file.
  std::vector<ZipMember> plain = {{"a.txt", Packed(2019, 6, 6), "alpha"}};
  plain[0].Zip64 = true;
  Bytes pastTheEnd = testkit::BuildZip(plain);
  pastTheEnd[30 + 5 + 4 + 8 + 7] = 0x80;  // the compressed size's top byte
  EXPECT_EQ(Run(pastTheEnd), 0);
  EXPECT_TRUE(scan_.Scan().FormatError);
  EXPECT_EQ(out, "");
}

// More entries than the end record's 16-bit count holds: the walk never
// trusts the count, and every entry counts.
TEST_F(ZipScan, MoreThan65535Entries) {
  std::vector<ZipMember> members;
  members.reserve(70000);
  for (int i = 0; i < 70000; ++i) members.emplace_back("f" + std::to_string(i), Packed(2001, 1, 1) + (i == 69999 ? 2 : 0));
  testkit::ZipEnd zip64End;
  zip64End.Zip64 = true;
  EXPECT_EQ(Run(testkit::BuildZip(members, zip64End)), Packed(2001, 1, 1) + 2);
  EXPECT_EQ(scan_.Scan().FileCount, 70000u);
  EXPECT_EQ(scan_.Scan().NewestName, "F69999");
  EXPECT_FALSE(scan_.Scan().FormatError);
}

TEST_F(ZipScan, EndRecordIsSoughtOnlyOverTheLongestCommentsReach) {
  std::vector<ZipMember> members = {{"alpha.txt", Packed(2002, 4, 1), "first"}};
  members[0].DataDescriptor = true;
  Bytes zip = testkit::BuildZip(members, std::string(65535, 'c'));
  EXPECT_EQ(Run(zip), Packed(2002, 4, 1));
  EXPECT_FALSE(scan_.Scan().FormatError);
  zip.push_back('!');  // one byte too far from the end
  EXPECT_EQ(Run(zip), 0);
  EXPECT_TRUE(scan_.Scan().FormatError);
}

TEST_F(ZipScan, ReadErrorWhileSeekingTheEndRecordIsReported) {
  std::vector<ZipMember> members = {{"alpha.txt", Packed(2002, 4, 1), "first"}};
  members[0].DataDescriptor = true;
  const Bytes zip = testkit::BuildZip(members);
  EXPECT_EQ(Run(zip, 0, -1, 1, 5), 0);  // only the first local header can be read
  EXPECT_EQ(out, "Error during Read Pos : 30 IO : 5\r\n");
  EXPECT_FALSE(scan_.Scan().FormatError);
}

// A file read through the host's window, over memory, that counts what it
// fetches.
class CountingWindowFile final : public WindowedByteFile {
 public:
  explicit CountingWindowFile(const Bytes& bytes)
      : WindowedByteFile(static_cast<int64_t>(bytes.size()), 9), bytes_(bytes) {}
  int SetLastWrite(PackedDateTime) override { return 0; }
  void Close() override { MarkClosed(); }
  // As from a slow disk, where every fetch waits.
  bool LastFetchWaited() const override { return slow_; }
  void Prefetch(int64_t offset, int32_t) override { Prefetched.push_back(offset); }
  void BeSlow() { slow_ = true; }
  int64_t Fetched = 0, Fetches = 0;
  std::vector<int64_t> Prefetched;

 protected:
  int64_t ReadAt(uint8_t* into, size_t count, int64_t at) override {
    const size_t n = std::min(count, bytes_.size() - static_cast<size_t>(std::min<int64_t>(at, bytes_.size())));
    if (n > 0) std::memcpy(into, bytes_.data() + at, n);
    Fetched += static_cast<int64_t>(n);
    ++Fetches;
    return static_cast<int64_t>(n);
  }
  size_t WriteAt(const uint8_t*, size_t, int64_t) override { return 0; }
  int TruncateTo(int64_t) override { return 0; }

 private:
  const Bytes& bytes_;
  bool slow_ = false;
};

// Far-apart members are stepped over with a fetch of the header alone, close
// ones still come many to a window, and the results are those of a plain
// read either way.
TEST_F(ZipScan, TheWalkFetchesHeadersNotTheDataItStepsOver) {
  struct Case {
    int Members;
    size_t DataBytes;
    double MostFetched;  // of the archive's size (the directory may be fetched again from its start)
    int64_t MostFetches;
  };
  for (const Case c : {Case{300, 15000, 0.05, 310}, Case{3000, 10, 1.1, 4}, Case{40, 70000, 0.05, 50}}) {
    std::vector<ZipMember> members;
    for (int i = 0; i < c.Members; ++i)
      members.push_back({"dir/member" + std::to_string(i), Packed(2001, 1, 1) + 2 * (i % 7),
                         std::string(c.DataBytes, static_cast<char>('a' + i % 26))});
    const Bytes zip = testkit::BuildZip(members);
    const PackedDateTime plain = Run(zip);
    const std::string plainOut = out;
    const ArchiveScan plainScan = scan_.Scan();
    scan_.NextFile();
    CountingWindowFile file(zip);
    EXPECT_EQ(ScanZip(file, scan_.Ctx, 0, static_cast<int64_t>(zip.size())), plain);
    EXPECT_EQ(out, plainOut + plainOut);
    EXPECT_EQ(scan_.Scan().FileCount, plainScan.FileCount);
    EXPECT_EQ(scan_.Scan().NewestName, plainScan.NewestName);
    EXPECT_LE(static_cast<double>(file.Fetched), c.MostFetched * static_cast<double>(zip.size())) << c.Members;
    EXPECT_LE(file.Fetches, c.MostFetches) << c.Members;
  }
}

// On a slow disk the headers behind the first far step are asked for in
// waves ahead of the walk, where the central directory says they lie, each
// once; the walk's results stay.
TEST_F(ZipScan, OnASlowDiskTheFarHeadersAreAskedForTogether) {
  std::vector<ZipMember> members;
  for (int i = 0; i < 120; ++i)
    members.push_back({"m" + std::to_string(i), Packed(2001, 1, 1) + 2 * i, std::string(20000, 'x')});
  const Bytes zip = testkit::BuildZip(members);
  const PackedDateTime plain = Run(zip);
  scan_.NextFile();
  CountingWindowFile file(zip);
  file.BeSlow();
  EXPECT_EQ(ScanZip(file, scan_.Ctx, 0, static_cast<int64_t>(zip.size())), plain);
  EXPECT_EQ(scan_.Scan().FileCount, 120u);
  // The headers of members 2 to 119: the walk stands at the second when it
  // has found its first far step.
  std::vector<int64_t> expected;
  int64_t at = 0;
  for (size_t i = 0; i < members.size(); ++i) {
    if (i >= 2) expected.push_back(at);
    at += 30 + static_cast<int64_t>(members[i].Name.size() + members[i].Data.size());
  }
  EXPECT_EQ(file.Prefetched, expected);
}

}  // namespace
}  // namespace dv

