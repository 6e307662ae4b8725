// The RAR 5 walk over byte-built archives: times, folders, service headers
// and every kind of damage, each case in a table.
#include "formats/rar5_scanner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "formats/rar5_fields.h"
#include "support/local_time.h"
#include "support/platform.h"
#include "testkit/dates.h"
#include "testkit/files.h"
#include "testkit/memory_byte_file.h"
#include "testkit/rar5_builder.h"
#include "testkit/test_scan.h"
#include "testkit/zip_builder.h"

namespace dv {
namespace {

using testkit::Bytes;
using testkit::Packed;
using testkit::Rar5Builder;
using File = Rar5Builder::File;
using Record = Rar5Builder::TimeRecord;

using testkit::UnixTime;

// The default data stores four bytes behind the header, so a member ends in a data area that a
// test can cut into. The helpers below pass their time through here and then change single fields.
File Member(const std::string& name, Record record, uint64_t time, const std::string& data = "data") {
  File f;
  f.Name = name;
  f.Record = record;
  f.RecordTime = time;
  f.Data = data;
  return f;
}
// The seconds are cast unsigned because the builder's record field serves Unix seconds and
// FILETIME ticks alike; the tests pass times from 1970 on, so the cast changes no value.
File UnixMember(const std::string& name, int64_t unixTime) {
  return Member(name, Record::Unix, static_cast<uint64_t>(unixTime));
}
File FileTimeMember(const std::string& name, int64_t unixTime) {
  return Member(name, Record::FileTime, Rar5Builder::FileTimeOf(unixTime));
}
// With Record::None the 32-bit time in the header itself is the member's sole date. The cast keeps
// the low 32 bits, enough for times up to early 2106.
File HeaderTimeMember(const std::string& name, int64_t unixTime) {
  File f = Member(name, Record::None, 0);
  f.HeaderTime = true;
  f.HeaderUnix = static_cast<uint32_t>(unixTime);
  return f;
}
// The data has to be cleared because Member puts "data" into what it builds, and a folder should
// have no data area behind its header.
File Folder(const std::string& name, int64_t unixTime) {
  File f = UnixMember(name, unixTime);
  f.Directory = true;
  f.Data.clear();
  return f;
}

// Gives signature and main header but no end header: a caller chains its members and then End(),
// and the damage cases leave End() off on purpose.
Rar5Builder Archive() {
  Rar5Builder b;
  b.Signature().Main();
  return b;
}

// The upper end of the date window is pinned to 22 December 2026, so what counts as a future date
// doesn't depend on the clock. Printed output goes to out, which has to be unhooked in TearDown
// before the string goes away.
class Rar5Scan : public ::testing::Test {
 protected:
  void SetUp() override {
    scan_.Rules().Window.Upper = Packed(2026, 12, 22, 12, 0, 0);
    out.clear();
    CaptureOutput(&out);
  }
  void TearDown() override { CaptureOutput(nullptr); }

  // Scans bytes from memory as the next file, so counts and output of an earlier run don't add to
  // this one. A negative size stands for the whole buffer. The size isn't shortened by start:
  // Run(prefixed, 5000) passes 5000 plus the archive's length.
  PackedDateTime Run(const Bytes& bytes, int64_t start = 0, int64_t size = -1) {
    scan_.NextFile();
    out.clear();
    MemoryByteFile file(bytes.data(), bytes.size());
    return ScanRar5(file, scan_.Ctx, start, size < 0 ? static_cast<int64_t>(bytes.size()) : size);
  }

  testkit::TestScan scan_;
  std::string out;
};

// Zone UTC (the test's TZ): the packed value shows the UTC fields.
TEST_F(Rar5Scan, MembersHeadersAndDamage) {
  // Packed times have two-second steps, so second 33 of t2011 is expected as 32 in p2011, while
  // the even second 36 of t2016 stays as it is.
  const int64_t t2011 = UnixTime(2011, 6, 12, 9, 53, 33), t2016 = UnixTime(2016, 5, 22, 9, 12, 36);
  const PackedDateTime p2011 = Packed(2011, 6, 12, 9, 53, 32), p2016 = Packed(2016, 5, 22, 9, 12, 36);
  struct Case {
    const char* what;
    Bytes bytes;
    PackedDateTime result;
    uint32_t files, dirs;
    bool error;
    std::string name;  // NewestName
  };
  // Takes its bytes by value, so the archive handed in stays whole; by must not exceed its size,
  // or the unsigned subtraction wraps.
  const auto cut = [](Bytes b, size_t by) {
    b.resize(b.size() - by);
    return b;
  };
  // Header and record carry different years, 2011 and 2016, so the result tells which of the two
  // was used.
  File both = HeaderTimeMember("both", t2011);
  both.Record = Record::Unix;
  both.RecordTime = static_cast<uint64_t>(t2016);  // the record wins
  File zeroFileTime = HeaderTimeMember("zero", t2011);
  zeroFileTime.Record = Record::FileTime;  // FILETIME 0: no time; the header's counts
  File undated = Member("undated", Record::None, 0);
  Bytes padded = Archive().Bytes();
  {
    // Every number padded as far as writers may, the header size in 3 bytes.
    Rar5Builder b;
    // The fields must follow the order of a RAR 5 file header. File flags of 0 mean that neither a
    // time nor a data CRC stands between attributes and compression. Padding keeps the value: 4 in
    // ten bytes is 0x84, eight times 0x80, then 0x00.
    Bytes fields;
    Rar5Builder::PutVint(fields, 0, 10);         // file flags
    Rar5Builder::PutVint(fields, 4, 10);         // unpacked size
    Rar5Builder::PutVint(fields, 0100644, 10);   // attributes
    Rar5Builder::PutVint(fields, 0, 10);         // compression
    Rar5Builder::PutVint(fields, 1, 10);         // host
    Rar5Builder::PutVint(fields, 3, 10);         // name length
    fields.insert(fields.end(), {'p', 'a', 'd'});
    // Type 2 is a file header. Its flags announce no time, so the date has to come from the Unix
    // record in the extra area; the four data bytes match the unpacked size of 4.
    b.Header(2, 0, fields, testkit::Rar5TimeRecord(Record::Unix, static_cast<uint64_t>(t2016)), {'d', 'a', 't', 'a'}, 3);
    padded.insert(padded.end(), b.Bytes().begin(), b.Bytes().end());
    // The end header comes from a builder of its own because b has already been copied into
    // padded.
    Rar5Builder end;
    end.End();
    padded.insert(padded.end(), end.Bytes().begin(), end.Bytes().end());
  }
  Bytes longVint = Archive().Bytes();
  {
    Rar5Builder b;
    Bytes fields;
    // The overlong number is the very first field, the file flags, so the reader fails before it
    // gets to a size or a name.
    Rar5Builder::PutVint(fields, 0, 11);  // eleven bytes: no writer, no reader
    b.Header(2, 0, fields);
    longVint.insert(longVint.end(), b.Bytes().begin(), b.Bytes().end());
  }
  Bytes nameTooLong = Archive().Bytes();
  {
    Rar5Builder b;
    Bytes fields;
    // File flags, unpacked size, attributes and compression are 0, the host is 1; the name length
    // comes next.
    for (uint64_t v : {0, 0, 0, 0, 1}) Rar5Builder::PutVint(fields, v);
    Rar5Builder::PutVint(fields, 40);  // 40 bytes of name claimed, 3 there
    fields.insert(fields.end(), {'a', 'b', 'c'});
    // The time record is a valid one inside the window, so a count of 0 for this member isn't due
    // to a missing date.
    b.Header(2, 0, fields, testkit::Rar5TimeRecord(Record::Unix, static_cast<uint64_t>(t2016)));
    nameTooLong.insert(nameTooLong.end(), b.Bytes().begin(), b.Bytes().end());
  }

  // Folders count apart and never set the date: folder x is 999 seconds newer than x/new, yet
  // p2016 is the result. Of two files with equal times the first keeps the name, so x/same doesn't
  // replace X\NEW. Damage keeps what was counted before it. Cutting 10 bytes takes b's 4 data
  // bytes and the last 6 of its header, so b is lost; cutting 2 leaves a's header whole, so a
  // still counts. The last row writes size 1 as 0x81 0x80 0x80 0x00, one byte longer than the
  // three a header size may take.
  const Case cases[] = {
      {"Unix time record", Archive().Add(UnixMember("a.txt", t2011)).End().Bytes(), p2011, 1, 0, false, "A.TXT"},
      {"FILETIME record", Archive().Add(FileTimeMember("b.txt", t2016)).End().Bytes(), p2016, 1, 0, false, "B.TXT"},
      {"the header's own time", Archive().Add(HeaderTimeMember("c", t2011)).End().Bytes(), p2011, 1, 0, false, "C"},
      {"record over header", Archive().Add(both).End().Bytes(), p2016, 1, 0, false, "BOTH"},
      {"FILETIME 0", Archive().Add(zeroFileTime).End().Bytes(), p2011, 1, 0, false, "ZERO"},
      {"no time: not counted", Archive().Add(undated).End().Bytes(), 0, 0, 0, false, ""},
      {"newest of several, folders apart",
       Archive().Add(UnixMember("x/old", t2011)).Add(Folder("x", t2016 + 999)).Add(FileTimeMember("x/new", t2016))
           .Add(UnixMember("x/same", t2016)).End().Bytes(),
       p2016, 3, 1, false, "X\\NEW"},
      {"future and 1980 not plausible",
       Archive().Add(UnixMember("future", UnixTime(2027, 1, 1))).Add(UnixMember("y1980", UnixTime(1980, 1, 1)))
           .Add(UnixMember("y1970", 0)).Add(UnixMember("ok", t2011)).End().Bytes(),
       p2011, 1, 0, false, "OK"},
      {"only folders", Archive().Add(Folder("d", t2011)).End().Bytes(), 0, 0, 1, false, ""},
      {"service headers and their data skipped",
       Rar5Builder().Signature().Main(0, true).Service("CMT", 40).Add(UnixMember("a", t2011))
           .Service("QO", 300).Service("RR", 9000).End().Bytes(),
       p2011, 1, 0, false, "A"},
      {"unknown header type skipped", Archive().Header(9, 0, {1, 2, 3}, {}, Bytes(20, 7)).Add(UnixMember("a", t2011))
                                          .End().Bytes(),
       p2011, 1, 0, false, "A"},
      {"a volume's end, zeros behind it",
       Archive().Add(UnixMember("a", t2011)).End(true).Raw(Bytes(15, 0)).Bytes(), p2011, 1, 0, false, "A"},
      {"padded numbers", padded, p2016, 1, 0, false, "PAD"},
      {"empty archive", Archive().End().Bytes(), 0, 0, 0, false, ""},
      {"bad CRC ends the walk",
       Archive().Add(UnixMember("a", t2011)).Add(UnixMember("b", t2016)).BreakLastCrc().End().Bytes(), p2011, 1, 0,
       true, "A"},
      {"bad CRC of the main header", Archive().BreakLastCrc().Add(UnixMember("a", t2011)).End().Bytes(), 0, 0, 0,
       true, ""},
      {"no end header", Archive().Add(UnixMember("a", t2011)).Bytes(), p2011, 1, 0, true, "A"},
      {"header past the end", cut(Archive().Add(UnixMember("a", t2011)).Add(UnixMember("b", t2016)).Bytes(), 10),
       p2011, 1, 0, true, "A"},
      {"data past the end: counted, then damage", cut(Archive().Add(UnixMember("a", t2011)).Bytes(), 2), p2011, 1,
       0, true, "A"},
      {"only the signature", Rar5Builder().Signature().Bytes(), 0, 0, 0, true, ""},
      {"cut in the signature", cut(Rar5Builder().Signature().Bytes(), 1), 0, 0, 0, true, ""},
      {"eighth byte not 0", Rar5Builder().Raw({'R', 'a', 'r', '!', 0x1A, 7, 1, 5}).Main().End().Bytes(), 0, 0, 0,
       true, ""},
      {"vint of eleven bytes", longVint, 0, 0, 0, true, ""},
      {"name past its header", nameTooLong, 0, 0, 0, true, ""},
      {"header size 0", Archive().Raw({0, 0, 0, 0, 0, 0, 0, 0}).Bytes(), 0, 0, 0, true, ""},
      {"header size in four bytes", Archive().Raw({0, 0, 0, 0, 0x81, 0x80, 0x80, 0x00, 1, 0}).Bytes(), 0, 0, 0, true,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Run(c.bytes), c.result);
    EXPECT_EQ(scan_.Scan().FileCount, c.files);
    EXPECT_EQ(scan_.Scan().DirCount, c.dirs);
    EXPECT_EQ(scan_.Scan().FormatError, c.error);
    // The newest name is compared just where a file counted; the other rows leave it empty.
    if (c.files > 0) {
      EXPECT_EQ(scan_.Scan().NewestName, c.name);
    }
    // Without Verbose the scan prints nothing, not even for the damaged archives; the format error
    // flag alone reports them.
    EXPECT_EQ(out, "");
  }
}

TEST_F(Rar5Scan, VerboseListingAsRarsOlderFormatWritesIt) {
  File undated = Member("kein Datum", Record::None, 0);
  const Bytes bytes = Archive()
                          .Add(UnixMember("docs/M\xC3\xBCll.txt", UnixTime(2001, 2, 3, 4, 5, 6)))
                          .Add(Folder("docs", UnixTime(2000, 1, 1)))
                          .Add(undated)
                          .Add(UnixMember("future", UnixTime(2030, 1, 1)))  // not plausible: not listed
                          .Add(UnixMember(std::string(31, 'n') + "\xE2\x82\xAC", UnixTime(1999, 9, 9, 9, 9, 9)))
                          .Add(UnixMember("file_id.diz", UnixTime(2002, 1, 1)))  // ignored, listed
                          .End()
                          .Bytes();
  // Verbose has to be set before Run, since the lines are written during the walk.
  scan_.Rules().Verbose = true;
  // The entry is in capitals and the member in small letters, so names are compared in their
  // converted form.
  scan_.IgnoreList = {"FILE_ID.DIZ"};
  // file_id.diz from 2002 is newer, but an ignored member doesn't set the date, so 2001 remains.
  EXPECT_EQ(Run(bytes), Packed(2001, 2, 3, 4, 5, 6));
  // Names are put in capitals, converted to the DOS code page (0x9A is the capital U umlaut) and
  // padded to 30 columns: 13 characters here plus 17 blanks. The name of 31 N and a question mark,
  // which stands for the euro sign the code page lacks, is 32 long, so the date follows with no
  // blank. Second 9 shows as 08 because of the two-second steps. An undated member is its bare
  // name without padding.
  EXPECT_EQ(out, "DOCS/M\x9ALL.TXT" + std::string(17, ' ') + "03.02.2001-04:05:06\r\n" +
                 "DOCS                          01.01.2000-00:00:00\r\n"
                 "KEIN DATUM\r\n" +
                     std::string(31, 'N') + "?09.09.1999-09:09:08\r\n" +
                     "FILE_ID.DIZ                   01.01.2002-00:00:00\r\n");
  // The two files are the umlaut name and the long one; the undated, the future and the ignored
  // member don't count.
  EXPECT_EQ(scan_.Scan().FileCount, 2u);
  EXPECT_EQ(scan_.Scan().DirCount, 1u);
  // The stored name has a backslash where the listing keeps the archive's slash.
  EXPECT_EQ(scan_.Scan().NewestName, "DOCS\\M\x9ALL.TXT");
  EXPECT_FALSE(scan_.Scan().FormatError);
}

TEST_F(Rar5Scan, EncryptedHeadersAreOneLineAndAFormatError) {
  EXPECT_EQ(Run(Rar5Builder().Signature().Encryption().Bytes()), 0);
  EXPECT_TRUE(scan_.Scan().FormatError);
  EXPECT_EQ(scan_.Scan().FileCount, 0u);
  // The first check ties the output to the shared constant, the second pins its bytes, with 0x81
  // as the small u umlaut of the DOS code page, so a change of the constant's encoding shows too.
  EXPECT_EQ(out, std::string(kRar5EncryptedLine) + "\r\n");
  EXPECT_EQ(out, "RAR : Header verschl\x81sselt, nicht lesbar\r\n");
}

// A header larger than the buffer is checked in pieces; its time record at
// the end and a long name still count.
TEST_F(Rar5Scan, HeadersLargerThanTheBuffer) {
  for (const size_t padding : {size_t{8000}, size_t{20000}, size_t{70000}}) {
    SCOPED_TRACE(padding);
    // Records of an unknown type ahead of the time record fill the extra area.
    Bytes extra;
    // One record of type 0x7F followed by padding bytes of 0xEE.
    Bytes filler = {0x7F};
    filler.insert(filler.end(), padding, 0xEE);
    // A record's size counts its type and data but not the size field itself: for padding 8000 it
    // is 8001, written as 0xC1 0x3E.
    Rar5Builder::PutVint(extra, filler.size());
    extra.insert(extra.end(), filler.begin(), filler.end());
    const Bytes time = testkit::Rar5TimeRecord(Record::Unix, static_cast<uint64_t>(UnixTime(2012, 12, 12, 12, 12, 12)));
    Bytes front = time;  // the same record in front: then it is found first, wherever the buffer ends
    // front has to be put together before the time is appended to extra below, or it would hold
    // the record twice.
    front.insert(front.end(), extra.begin(), extra.end());
    extra.insert(extra.end(), time.begin(), time.end());
    for (const Bytes* area : {&extra, &front}) {
      Bytes fields;
      // Flag 0x4 announces the data CRC, which is why four bytes follow the attributes here and
      // not in the headers built without it.
      for (uint64_t v : {0x4, 4, 0100644}) Rar5Builder::PutVint(fields, v);
      // Zeros don't match the stored data, and still no format error is expected: the walk checks
      // header CRCs, not those of the data.
      for (int i = 0; i < 4; ++i) fields.push_back(0);  // CRC
      for (uint64_t v : {0, 1}) Rar5Builder::PutVint(fields, v);
      const std::string name = "long/" + std::string(3000, 'x');
      Rar5Builder::PutVint(fields, name.size());
      fields.insert(fields.end(), name.begin(), name.end());
      Rar5Builder b = Archive();
      // The header size takes three bytes, as 73,000 and more no longer fit the 14 bits of two.
      // The small member behind it is found only if the walk steps over the whole header and its
      // four data bytes.
      b.Header(2, 0, fields, *area, {'d', 'a', 't', 'a'}, 3).Add(UnixMember("small", UnixTime(2001, 1, 1))).End();
      // Of an extra area larger than the buffer, the records in its first
      // part are looked at.
      const bool timeInReach = area == &front || padding + 20 < static_cast<size_t>(kReadBufferSize);
      EXPECT_EQ(Run(b.Bytes()), timeInReach ? Packed(2012, 12, 12, 12, 12, 12) : Packed(2001, 1, 1));
      EXPECT_FALSE(scan_.Scan().FormatError);
      EXPECT_EQ(scan_.Scan().FileCount, timeInReach ? 2u : 1u);
      if (timeInReach) {
        // The stored name is cut to 80 characters: five for the folder and its backslash, 75 of
        // the 3000 X.
        EXPECT_EQ(scan_.Scan().NewestName, "LONG\\" + std::string(75, 'X'));
      }
      // A wrong bit anywhere in the long header is found.
      Bytes broken = b.Bytes();
      // The middle byte falls into the filler, behind the 3005-byte name, so no parsed field
      // changes and the CRC over the whole header has to show it.
      broken[broken.size() / 2] ^= 0x10;
      Run(broken);
      EXPECT_TRUE(scan_.Scan().FormatError);
    }
  }
}

TEST_F(Rar5Scan, StartOffsetSizesAndReadErrors) {
  Bytes prefixed(5000, 'M');
  const Bytes archive = Archive().Add(UnixMember("a", UnixTime(2001, 1, 1))).Add(UnixMember("b", UnixTime(2003, 1, 1)))
                            .End().Bytes();
  prefixed.insert(prefixed.end(), archive.begin(), archive.end());
  // The walk begins behind 5000 foreign bytes, so positions inside the archive have to be taken
  // relative to start.
  EXPECT_EQ(Run(prefixed, 5000), Packed(2003, 1, 1));
  EXPECT_FALSE(scan_.Scan().FormatError);

  // Told a size smaller than the file: the end header lies past it.
  EXPECT_EQ(Run(archive, 0, static_cast<int64_t>(archive.size()) - 1), Packed(2003, 1, 1));
  EXPECT_TRUE(scan_.Scan().FormatError);
  // Told a larger one: the bytes are not there.
  Bytes noEnd = archive;
  noEnd.resize(noEnd.size() - 8);
  // Both members are still found; the size promises an end header, so the scan has to notice from
  // the read itself that the bytes are missing.
  EXPECT_EQ(Run(noEnd, 0, static_cast<int64_t>(archive.size())), Packed(2003, 1, 1));
  EXPECT_TRUE(scan_.Scan().FormatError);

  // A negative start gives 0 without a format error, which separates a bad position from a damaged
  // archive.
  EXPECT_EQ(Run(archive, -1), 0);
  EXPECT_FALSE(scan_.Scan().FormatError);

  // Run would build its own file, so this case repeats its steps by hand to set up the failing
  // reads.
  scan_.NextFile();
  MemoryByteFile file(archive.data(), archive.size());
  // Reads fail from offset 40 on with error 5, the number expected behind "IO". Member a was
  // counted before that and stays the result; b is never reached.
  file.FailReadsFrom(40, 5);
  EXPECT_EQ(ScanRar5(file, scan_.Ctx, 0, static_cast<int64_t>(archive.size())), Packed(2001, 1, 1));
  EXPECT_EQ(scan_.Scan().FileCount, 1u);
  EXPECT_NE(out.find("Error during Read Pos : "), std::string::npos) << out;
  EXPECT_NE(out.find(" IO : 5\r\n"), std::string::npos) << out;
}

TEST_F(Rar5Scan, NothingOfWhatTheBufferHeldShows) {
  const Bytes archive = Archive().Add(UnixMember("a", UnixTime(2001, 1, 1))).Add(UnixMember("bb", UnixTime(2003, 1, 1)))
                            .End().Bytes();
  scan_.Rules().Verbose = true;
  // Starts behind the complete eight-byte signature and stops one byte short of the whole archive,
  // so each cut has to be a format error.
  for (size_t cutAt = 8; cutAt < archive.size(); ++cutAt) {
    const Bytes cut(archive.begin(), archive.begin() + static_cast<long>(cutAt));
    std::string first;
    // The fills act differently if stale bytes are parsed: 0x00 ends a number at once, while 0x80
    // and 0xFF ask for another byte. The run with 0x00 must come first, as it sets the text the
    // others are compared with.
    for (const uint8_t fill : {0x00, 0x80, 0xFF}) {
      std::memset(scan_.Bytes(), fill, kReadBufferSize);
      const PackedDateTime r = Run(cut);
      EXPECT_TRUE(scan_.Scan().FormatError) << cutAt;
      // Verbose output is part of the text, so a stale byte that got into a listed name would show
      // as well.
      const std::string seen = std::to_string(r) + "/" + std::to_string(scan_.Scan().FileCount) + "/" + out;
      if (fill == 0x00) first = seen;
      EXPECT_EQ(seen, first) << cutAt << " " << int{fill};
    }
  }
}

// UTC fields shown in the zone of the run: Berlin is an hour ahead in
// winter, two in summer.
TEST_F(Rar5Scan, TimesAreShownInTheZoneOfTheRunInBerlin) {
  // The test doesn't set a zone; the values hold when the process runs with Berlin time.
  const Bytes winter = Archive().Add(UnixMember("w", UnixTime(2010, 1, 15, 10, 0, 0))).End().Bytes();
  const Bytes summer = Archive().Add(FileTimeMember("s", UnixTime(2010, 7, 15, 10, 0, 0))).End().Bytes();
  const Bytes header = Archive().Add(HeaderTimeMember("h", UnixTime(2010, 7, 15, 23, 30, 0))).End().Bytes();
  EXPECT_EQ(Run(winter), Packed(2010, 1, 15, 11, 0, 0));
  EXPECT_EQ(Run(summer), Packed(2010, 7, 15, 12, 0, 0));
  // 23:30 UTC plus two hours is 01:30 on the next day, so the date has to move along with the
  // hour.
  EXPECT_EQ(Run(header), Packed(2010, 7, 16, 1, 30, 0));
}

// Members days inside the times seen so far are counted without their time
// converted; verbose runs convert every one. Both must count alike, here
// in the zone of the run and in Berlin with its summer time.
void ConvertedOrNotCountAlike(testkit::TestScan& scan) {
  // A fixed seed gives the same archives on each run, so the archive number printed on failure is
  // enough to find the case again.
  std::mt19937 random(20270103);
  // The range reaches past both ends of the window, so some members are too old and some lie in
  // the future.
  const int64_t from = UnixTime(1979, 12, 25), to = UnixTime(2027, 2, 1);
  scan.IgnoreList = {"FILE_ID.DIZ"};
  for (int archive = 0; archive < 300; ++archive) {
    Rar5Builder b = Archive();
    const int members = 1 + static_cast<int>(random() % 60);
    int64_t around = from + static_cast<int64_t>(random() % static_cast<uint64_t>(to - from));
    for (int i = 0; i < members; ++i) {
      // Now and then close to the one before: within the margin, across a
      // change of summer time.
      const int64_t t = random() % 3 == 0 ? around + static_cast<int64_t>(random() % 400000) - 200000
                                          : from + static_cast<int64_t>(random() % static_cast<uint64_t>(to - from));
      around = t;
      const unsigned kind = random() % 10;
      const std::string name = kind == 0 ? "docs/file_id.diz" : "m" + std::to_string(i);
      // Kind 1 is a folder; 0, 2, 3 and 4 get a FILETIME record and 5 to 9 a Unix one. The ignored
      // name of kind 0 is thus always a FILETIME file.
      File f = kind == 1 ? Folder(name, t) : (kind < 5 ? FileTimeMember(name, t) : UnixMember(name, t));
      b.Add(f);
    }
    b.End();
    scan.Rules().Verbose = false;
    scan.NextFile();
    MemoryByteFile quiet(b.Bytes().data(), b.Bytes().size());
    const PackedDateTime quick = ScanRar5(quiet, scan.Ctx, 0, static_cast<int64_t>(b.Bytes().size()));
    // Kept as a copy, because the second scan writes its counts into the same object.
    const ArchiveScan first = scan.Scan();
    scan.Rules().Verbose = true;
    scan.NextFile();
    MemoryByteFile listed(b.Bytes().data(), b.Bytes().size());
    EXPECT_EQ(ScanRar5(listed, scan.Ctx, 0, static_cast<int64_t>(b.Bytes().size())), quick) << archive;
    EXPECT_EQ(scan.Scan().FileCount, first.FileCount) << archive;
    EXPECT_EQ(scan.Scan().DirCount, first.DirCount) << archive;
    // Numbered names make a differing choice of the newest member visible even where two times
    // pack to the same value.
    EXPECT_EQ(scan.Scan().NewestName, first.NewestName) << archive;
  }
}

TEST_F(Rar5Scan, MembersCountAlikeWhetherTheirTimesAreConvertedOrNot) { ConvertedOrNotCountAlike(scan_); }
// The body is the same as above; what differs is the zone the process runs in.
TEST_F(Rar5Scan, MembersCountAlikeWhetherTheirTimesAreConvertedOrNotInBerlin) { ConvertedOrNotCountAlike(scan_); }

TEST(Rar5Fields, VariableLengthIntegers) {
  struct Case {
    Bytes bytes;
    bool ok;
    uint64_t value;
    size_t used;
  } cases[] = {
      {{0x00}, true, 0, 1},
      {{0x7F}, true, 127, 1},
      {{0x80, 0x01}, true, 128, 2},
      {{0x80, 0x80, 0x80, 0x00}, true, 0, 4},  // padded
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, true, ~uint64_t{0}, 10},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02}, false, 0, 0},  // past 64 bits
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, false, 0, 0},  // 11 bytes
      {{0x80}, false, 0, 0},  // cut
      {{}, false, 0, 0},
  };
  // Nine bytes carry 63 bits, so the tenth may add just bit 63: 0x01 fits and 0x02 would be bit
  // 64. On failure the value is 0 and the position stays where it was.
  for (const Case& c : cases) {
    Rar5Fields f(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(f.Vint(), c.value);
    EXPECT_EQ(f.Ok(), c.ok);
    EXPECT_EQ(f.At(), c.used);
    if (!c.ok) {
      // The overlong cases still have more than four bytes unread, so a 0 here comes from the
      // earlier failure and not from a lack of input.
      EXPECT_EQ(f.U32(), 0u);  // failed for good
    }
  }
  const Bytes three = {1, 2, 3};
  Rar5Fields f(three.data(), three.size());
  EXPECT_EQ(f.U32(), 0u);
  EXPECT_FALSE(f.Ok());
}

TEST(Rar5Start, SignatureAndFirstHeaderCrc) {
  const Bytes good = Archive().Add(UnixMember("a", 1000000000)).End().Bytes();
  EXPECT_TRUE(IsRar5Start(good.data(), good.size()));
  const Bytes encrypted = Rar5Builder().Signature().Encryption().Bytes();
  EXPECT_TRUE(IsRar5Start(encrypted.data(), encrypted.size()));
  Bytes flipped = good;
  // The signature takes bytes 0 to 7, the CRC 8 to 11 and the size byte 12, so byte 14 is header
  // content that the CRC covers.
  flipped[14] ^= 0x04;
  EXPECT_FALSE(IsRar5Start(flipped.data(), flipped.size()));
  const Bytes badCrc = Rar5Builder().Signature().Main().BreakLastCrc().Bytes();
  EXPECT_FALSE(IsRar5Start(badCrc.data(), badCrc.size()));
  const Bytes main = Rar5Builder().Signature().Main().Bytes();
  EXPECT_TRUE(IsRar5Start(main.data(), main.size()));
  EXPECT_FALSE(IsRar5Start(main.data(), main.size() - 1));  // the first header cut
  EXPECT_FALSE(IsRar5Start(main.data(), 8));
  // The older format has 0 as the seventh byte where RAR 5 has 1, so it must be turned down by its
  // signature.
  const Bytes old = {'R', 'a', 'r', '!', 0x1A, 7, 0, 0xCF, 0x90, 0x73, 0, 0, 0x0D, 0};
  EXPECT_FALSE(IsRar5Start(old.data(), old.size()));
}

}  // namespace
}  // namespace dv
