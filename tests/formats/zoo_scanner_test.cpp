#include "formats/zoo_scanner.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "formats/format_table.h"
#include "support/platform.h"
#include "support/text.h"
#include "testkit/arc_builder.h"
#include "testkit/damage.h"
#include "testkit/files.h"
#include "testkit/lister.h"
#include "testkit/memory_byte_file.h"
#include "testkit/test_scan.h"

namespace dv {
namespace {

using testkit::Bytes;
using testkit::Packed;
using testkit::ZooBuilder;
using Entry = ZooBuilder::Entry;

Entry Make(const std::string& shortName, PackedDateTime date, uint8_t type = 2) {
  Entry e;
  e.ShortName = shortName;
  e.Date = date;
  e.Type = type;
  return e;
}

// The entries every test starts from: a Zoo 1 entry, a deleted one (the
// newest), one with folder and long name, one plain.
ZooBuilder Sample() {
  ZooBuilder b;
  b.Add(Make("old.txt", Packed(1991, 5, 6, 7, 8, 10), 1));
  Entry gone = Make("gone.txt", Packed(2010, 1, 1));
  gone.Deleted = true;
  gone.LongName = "Gone for good.txt";
  b.Add(gone);
  Entry deep = Make("longna~1.txt", Packed(2004, 4, 4, 14, 44, 44));
  deep.LongName = "Long Name live.txt";
  deep.Folder = "sub/dir";
  b.Add(deep);
  b.Add(Make("plain.doc", Packed(1999, 9, 9, 9, 9, 8)));
  b.Trailer();
  return b;
}

class ZooScan : public ::testing::Test {
 protected:
  void SetUp() override {
    scan_.Rules().Window.Upper = Packed(2026, 12, 22, 12);
    CaptureOutput(&out_);
  }
  void TearDown() override { CaptureOutput(nullptr); }

  PackedDateTime Run(const Bytes& bytes, bool verbose = false, int64_t start = 0) {
    scan_.NextFile();
    out_.clear();
    scan_.Rules().Verbose = verbose;
    MemoryByteFile file(bytes.data(), bytes.size());
    return ScanZoo(file, scan_.Ctx, start, static_cast<int64_t>(bytes.size()));
  }

  testkit::TestScan scan_;
  std::string out_;

 private:
  testkit::ScopedZone zone_{"UTC"};
};

TEST_F(ZooScan, TheChainToTheTrailerWithoutTheDeleted) {
  const Bytes zoo = Sample().Data();
  EXPECT_EQ(Run(zoo, true), Packed(2004, 4, 4, 14, 44, 44));
  EXPECT_FALSE(scan_.Scan().FormatError);
  EXPECT_EQ(scan_.Scan().FileCount, 3u);
  EXPECT_EQ(scan_.Scan().NewestName, "SUB\\DIR\\LONG NAME LIVE.TXT");
  EXPECT_EQ(out_, PadUpper("old.txt", 30) + " 06.05.1991-07:08:10\r\n" +
                      PadUpper("sub/dir/Long Name live.txt", 30) + " 04.04.2004-14:44:44\r\n" +
                      PadUpper("plain.doc", 30) + " 09.09.1999-09:09:08\r\n");
  // Found by its tag at 20.
  const ArchiveFormat* format = nullptr;
  ASSERT_EQ(ClaimBySignature(zoo.data(), static_cast<int32_t>(zoo.size()), format), Claim::Matched);
  EXPECT_STREQ(format->Tag, "ZOO");
}

// The builder is held to what lsar reads from its archives: the same
// names and dates (lsar lists deleted entries too, and ignores the zone).
TEST_F(ZooScan, LsarListsTheBuiltArchiveAlike) {
  if (!testkit::HaveTool("lsar")) GTEST_SKIP() << "lsar is not installed";
  testkit::TempFolder dir;
  ZooBuilder b = Sample();
  const std::string path = dir.Write("t.zoo", std::string(b.Data().begin(), b.Data().end())).string();
  bool ok = false;
  const std::vector<testkit::ListedEntry> listed = testkit::LsarEntries(path, ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_EQ(listed[0].Name, "old.txt");
  EXPECT_EQ(listed[0].Date, "1991-05-06 07:08:10");
  EXPECT_EQ(listed[1].Name, "Gone for good.txt");
  EXPECT_EQ(listed[1].Date, "2010-01-01 00:00:00");
  EXPECT_EQ(listed[2].Name, "sub/dir/Long Name live.txt");
  EXPECT_EQ(listed[2].Date, "2004-04-04 14:44:44");
  EXPECT_EQ(listed[3].Name, "plain.doc");
  EXPECT_EQ(listed[3].Date, "1999-09-09 09:09:08");
  const std::string json = testkit::RunForOutput("lsar -j " + path, ok);
  EXPECT_NE(json.find("ZooIsDeleted"), std::string::npos);
}

// Quarter hours west of UTC: the writer's clock plus the zone is UTC, shown
// here in the zone of the run (UTC).
TEST_F(ZooScan, AZoneKeptMakesTheMomentExact) {
  struct Case {
    int8_t zone;
    PackedDateTime expected;
  } cases[] = {
      {127, Packed(2001, 2, 3, 13, 5, 6)},        // none kept: the writer's clock
      {-36, Packed(2001, 2, 3, 4, 5, 6)},         // Tokyo, 9 hours east
      {20, Packed(2001, 2, 3, 18, 5, 6)},         // 5 hours west
      {-56, Packed(2001, 2, 2, 23, 5, 6)},        // 14 hours east, the day before
      {100, Packed(2001, 2, 3, 13, 5, 6)},        // no zone of the earth: ignored
  };
  for (const Case& c : cases) {
    ZooBuilder b;
    Entry e = Make("a.txt", Packed(2001, 2, 3, 13, 5, 6));
    e.Zone = c.zone;
    b.Add(e).Trailer();
    EXPECT_EQ(Run(b.Data()), c.expected) << int{c.zone};
  }
  // A Zoo 1 entry has no zone byte.
  ZooBuilder one;
  one.Add(Make("a.txt", Packed(2001, 2, 3, 13, 5, 6), 1)).Trailer();
  one.Data()[53] = 0xDC;
  EXPECT_EQ(Run(one.Data()), Packed(2001, 2, 3, 13, 5, 6));
}

// The zone of the run is set before the fixture's UTC would be (Windows
// takes it once, at the start: such tests are registered as *InBerlin*).
TEST(ZooTimesInBerlin, AZoneKeptIsShownInTheZoneOfTheRun) {
  testkit::ScopedZone berlin("Europe/Berlin");
  ZooBuilder b;
  Entry e = Make("a.txt", Packed(2001, 7, 3, 13, 5, 6));
  e.Zone = -36;
  b.Add(e).Trailer();
  testkit::TestScan scan;
  scan.Rules().Window.Upper = Packed(2026, 12, 22, 12);
  std::string out;
  CaptureOutput(&out);
  MemoryByteFile file(b.Data().data(), b.Data().size());
  EXPECT_EQ(ScanZoo(file, scan.Ctx, 0, static_cast<int64_t>(b.Data().size())),
            Packed(2001, 7, 3, 6, 5, 6));  // 04:05 UTC, summer time
  CaptureOutput(nullptr);
}

// A chain that does not move forward, or leaves the file, ends as damage;
// what was counted before stays.
TEST_F(ZooScan, ABadChainEndsAsDamage) {
  struct Case {
    const char* what;
    int64_t next;  // for the second entry; -1: its own position
  } cases[] = {
      {"to itself", -1}, {"back to the first", 42}, {"back into the header", 10}, {"past the end", 1 << 20},
  };
  for (const Case& c : cases) {
    ZooBuilder b;
    b.Add(Make("a.txt", Packed(2001, 1, 1)));
    b.Add(Make("b.txt", Packed(2002, 1, 1)));
    const size_t second = b.LastEntry();
    b.Add(Make("c.txt", Packed(2003, 1, 1))).Trailer();
    Bytes bytes = b.Data();
    testkit::PutLong(bytes, second + ZooBuilder::kOffNext,
                     static_cast<uint32_t>(c.next < 0 ? static_cast<int64_t>(second) : c.next));
    EXPECT_EQ(Run(bytes), Packed(2002, 1, 1)) << c.what;
    EXPECT_EQ(scan_.Scan().FileCount, 2u) << c.what;
    EXPECT_TRUE(scan_.Scan().FormatError) << c.what;
  }
  // A first entry without the tag, a chain without a trailer.
  Bytes noTag = Sample().Data();
  noTag[42] ^= 0xFF;
  Run(noTag);
  EXPECT_TRUE(scan_.Scan().FormatError);
  EXPECT_EQ(scan_.Scan().FileCount, 0u);
}

TEST_F(ZooScan, EveryCutAndFlipEndsAndEveryCutIsDamage) {
  const Bytes whole = Sample().Data();
  for (size_t size = 34; size < whole.size(); ++size) {
    Run(Bytes(whole.begin(), whole.begin() + static_cast<long>(size)));
    EXPECT_TRUE(scan_.Scan().FormatError) << size << " of " << whole.size();
  }
  testkit::ForEachDamagedCopy(whole, 1986, 3000, [this](const Bytes& bytes) { Run(bytes, true); });
}

// Behind a program whose writer kept the positions counting from the
// file's start, as from the archive's.
TEST_F(ZooScan, PositionsFromTheArchiveOrTheFile) {
  const Bytes zoo = Sample().Data();
  Bytes relative(500, 'x');
  testkit::Append(relative, zoo);
  EXPECT_EQ(Run(relative, false, 500), Packed(2004, 4, 4, 14, 44, 44));
  EXPECT_FALSE(scan_.Scan().FormatError);

  // The same archive built as if it stood 500 bytes in.
  ZooBuilder b;
  Bytes absolute(500, 'x');
  Bytes moved = zoo;
  // Every position in it moves by 500: the first entry's offset and its
  // negation, each entry's next and data positions.
  testkit::PutLong(moved, 24, 42 + 500);
  testkit::PutLong(moved, 28, static_cast<uint32_t>(-(42 + 500)));
  for (size_t at = 42; at + 10 <= moved.size();) {
    const uint32_t next = static_cast<uint32_t>(moved[at + 6] | moved[at + 7] << 8 | moved[at + 8] << 16 |
                                                moved[at + 9] << 24);
    if (next == 0) break;
    const uint32_t data = static_cast<uint32_t>(moved[at + 10] | moved[at + 11] << 8 | moved[at + 12] << 16 |
                                                moved[at + 13] << 24);
    testkit::PutLong(moved, at + 6, next + 500);
    testkit::PutLong(moved, at + 10, data + 500);
    at = next;
  }
  testkit::Append(absolute, moved);
  EXPECT_EQ(Run(absolute, false, 500), Packed(2004, 4, 4, 14, 44, 44));
  EXPECT_FALSE(scan_.Scan().FormatError);
  EXPECT_EQ(scan_.Scan().FileCount, 3u);
}

}  // namespace
}  // namespace dv
