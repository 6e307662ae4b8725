#include "formats/cab_scanner.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "formats/format_table.h"
#include "support/codepage.h"
#include "support/platform.h"
#include "support/text.h"
#include "testkit/cab_builder.h"
#include "testkit/damage.h"
#include "testkit/files.h"
#include "testkit/memory_byte_file.h"
#include "testkit/test_scan.h"
#include "testkit/zip_builder.h"

namespace dv {
namespace {

namespace fs = std::filesystem;
using testkit::BuildCab;
using testkit::Bytes;
using testkit::CabEntry;
using testkit::CabLayout;
using testkit::Packed;

int Shell(const std::string& command) { return std::system(command.c_str()); }

std::string Capture(const std::string& command) {
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char chunk[4096];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) text.append(chunk, n);
    pclose(pipe);
  }
  return text;
}

class CabScan : public ::testing::Test {
 protected:
  void SetUp() override {
    scan_.Rules().Window.Upper = Packed(2040, 1, 1);
    out.clear();
    CaptureOutput(&out);
  }
  void TearDown() override { CaptureOutput(nullptr); }

  PackedDateTime Run(const Bytes& bytes, int64_t start = 0) {
    scan_.NextFile();
    MemoryByteFile file(bytes.data(), bytes.size());
    return ScanCab(file, scan_.Ctx, start, static_cast<int64_t>(bytes.size()));
  }

  testkit::TestScan scan_;
  std::string out;
};

// gcab writes the files' times as UTC wall-clock time; cabextract prints
// the stored fields as they are, which the scanner must read alike.
TEST_F(CabScan, GcabCabinetsAgreeWithCabextract) {
  if (Shell("gcab --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "gcab is not installed";
  const bool cabextract = Shell("cabextract --version >/dev/null 2>&1") == 0;
  const bool lsar = Shell("command -v lsar >/dev/null 2>&1") == 0;
  testkit::TempFolder work;
  work.Write("src/a.txt", "hello\n");
  work.Write("src/sub/deeper/old.bin", std::string(5000, 'x'));
  work.Write("src/sub/\xC3\xBCn\xC3\xAF.txt", "u\n");  // UTF-8 on disk, 0x80 in the cabinet
  const std::string src = (work.Path() / "src").string();
  ASSERT_EQ(Shell("cd '" + src + "' && TZ=UTC touch -d '2001-02-03 04:05:06' a.txt && "
                  "TZ=UTC touch -d '1999-12-31 23:59:58' sub/deeper/old.bin && "
                  "TZ=UTC touch -d '2010-06-07 08:09:10' 'sub/\xC3\xBCn\xC3\xAF.txt'"),
            0);
  for (const char* mode : {"-c", "-cz"}) {
    const fs::path cab = work.Path() / (std::string("made") + mode + ".cab");
    ASSERT_EQ(Shell(std::string("cd '") + src + "' && TZ=Asia/Tokyo gcab " + mode + " '" + cab.string() +
                    "' a.txt sub/deeper/old.bin 'sub/\xC3\xBCn\xC3\xAF.txt'"),
              0);
    scan_.Rules().Verbose = true;
    out.clear();
    EXPECT_EQ(Run(testkit::ReadBytes(cab)), Packed(2010, 6, 7, 8, 9, 10)) << mode;
    EXPECT_EQ(scan_.Scan().FileCount, 3u);
    EXPECT_FALSE(scan_.Scan().FormatError);
    EXPECT_EQ(scan_.Scan().NewestName, "SUB\\\x9AN\x8B.TXT");  // in 850, upper-cased
    // Every member cabextract lists, with its date, and no other.
    std::string expected;
    expected += PadUpper("a.txt", 30) + " " + FormatDateTime(Packed(2001, 2, 3, 4, 5, 6)) + "\r\n";
    expected += PadUpper("sub\\deeper\\old.bin", 30) + " " + FormatDateTime(Packed(1999, 12, 31, 23, 59, 58)) + "\r\n";
    expected += PadUpper("sub\\\x81n\x8B.txt", 30) + " " + FormatDateTime(Packed(2010, 6, 7, 8, 9, 10)) + "\r\n";
    EXPECT_EQ(out, expected) << mode;
    if (cabextract) {
      const std::string listing = Capture("cabextract -l '" + cab.string() + "'");
      EXPECT_NE(listing.find("03.02.2001 04:05:06 | a.txt"), std::string::npos) << listing;
      EXPECT_NE(listing.find("31.12.1999 23:59:58 | sub/deeper/old.bin"), std::string::npos) << listing;
      EXPECT_NE(listing.find("07.06.2010 08:09:10 | sub/\xC3\xBCn\xC3\xAF.txt"), std::string::npos) << listing;
    }
    if (lsar) {  // the stored fields as a moment of UTC
      const std::string listing = Capture("lsar -j '" + cab.string() + "'");
      EXPECT_NE(listing.find("\"2001-02-03 04:05:06 +0000\""), std::string::npos) << listing;
      EXPECT_NE(listing.find("\"2010-06-07 08:09:10 +0000\""), std::string::npos) << listing;
      EXPECT_NE(listing.find("\"XADFileName\": \"sub/\xC3\xBCn\xC3\xAF.txt\""), std::string::npos) << listing;
    }
  }
}

// Several folders, the reserved areas and the set's names skipped by their
// sizes; continuations counted only where the file begins; the directory
// attribute and both kinds of name.
TEST_F(CabScan, BuiltCabinetsOfEveryLayout) {
  const std::vector<CabEntry> entries = {
      {"from-before.bin", Packed(2020, 1, 1), 0x20, 0xFFFD},  // its start lies in the previous cabinet
      {"through.bin", Packed(2020, 1, 2), 0x20, 0xFFFF},      // and this one's too
      {"one.txt", Packed(2001, 1, 1), 0x20, 0},
      {"two\\\xC3\xA4.txt", Packed(2002, 2, 2), 0xA0, 1},     // UTF-8
      {"three\\\x84.txt", Packed(2002, 2, 2), 0x20, 2},       // 850 as stored, same date: the first keeps the name
      {"folder", Packed(2003, 3, 3), 0x30, 2},                // the directory attribute
      {"bad\xFF.txt", Packed(1999, 1, 1), 0xA0, 2},          // flagged but no UTF-8: as stored
      {"to-next.bin", Packed(2002, 1, 1), 0x20, 0xFFFE},     // begins here: counted
  };
  const CabLayout layouts[] = {
      {3, 0x0000, 0, 0, {}},
      {3, 0x0004, 100, 50, {}},
      {3, 0x0003, 0, 0, {"prev.cab", "Disk 1", "next.cab", "Disk 3"}},
      {3, 0x0007, 60000, 255, {"prev.cab", "", "next.cab", ""}},
      {3, 0x0002, 0, 0, {std::string(200, 'n') + ".cab", "d"}},
  };
  const bool cabextract = Shell("cabextract --version >/dev/null 2>&1") == 0;
  testkit::TempFolder work;
  for (const CabLayout& layout : layouts) {
    const Bytes cab = BuildCab(layout, entries);
    EXPECT_TRUE(IsCabStart(cab.data(), static_cast<int32_t>(cab.size()))) << layout.Flags;
    // The continuations, dated later, neither date the cabinet nor are
    // listed, but they are parts of files in it.
    EXPECT_EQ(Run(cab), Packed(2002, 2, 2)) << layout.Flags;
    EXPECT_EQ(scan_.Scan().FileCount, 7u) << layout.Flags;
    EXPECT_EQ(scan_.Scan().DirCount, 1u) << layout.Flags;
    EXPECT_FALSE(scan_.Scan().FormatError) << layout.Flags;
    EXPECT_EQ(scan_.Scan().NewestName, "TWO\\\x8E.TXT") << layout.Flags;
    if (cabextract) {  // the builder against a real reader of the format
      const fs::path file = work.Write("built.cab", std::string(cab.begin(), cab.end()));
      const std::string listing = Capture("cabextract -l '" + file.string() + "' 2>&1");
      EXPECT_NE(listing.find("02.02.2002 00:00:00 | two/\xC3\xA4.txt"), std::string::npos) << listing;
      EXPECT_NE(listing.find("01.01.2002 00:00:00 | to-next.bin"), std::string::npos) << listing;
    }
  }
}

TEST_F(CabScan, ContinuationsAreNeitherListedNorDateTheCabinet) {
  const Bytes cab = BuildCab({1, 0x0001, 0, 0, {"first.cab", "1"}},
                             {{"big.bin", Packed(2012, 1, 1), 0x20, 0xFFFD},
                              {"FILE_ID.DIZ", Packed(2012, 1, 1), 0x20, 0xFFFF},
                              {"future.bin", Packed(2041, 1, 1), 0x20, 0xFFFD},
                              {"folder", Packed(2012, 1, 1), 0x10, 0xFFFD}});
  scan_.Rules().Verbose = true;
  scan_.IgnoreList = {"FILE_ID.DIZ"};
  EXPECT_EQ(Run(cab), 0);
  EXPECT_EQ(scan_.Scan().FileCount, 1u);  // big.bin: the ignored, the implausible and the folder are not
  EXPECT_EQ(scan_.Scan().DirCount, 0u);
  EXPECT_FALSE(scan_.Scan().FormatError);
  EXPECT_EQ(out, "");
}

TEST_F(CabScan, TheMemberStepsInTheirOrder) {
  const Bytes cab = BuildCab({}, {{"docs\\FILE_ID.DIZ", Packed(2005, 5, 5)},
                                  {"later.txt", Packed(2004, 4, 4)},
                                  {"future.txt", Packed(2041, 1, 1)},
                                  {"dos.txt", Packed(1980, 1, 1)},
                                  {"folder", Packed(2006, 1, 1), 0x10}});
  scan_.IgnoreList = {"FILE_ID.DIZ"};
  scan_.Rules().Verbose = true;
  EXPECT_EQ(Run(cab), Packed(2004, 4, 4));
  EXPECT_EQ(scan_.Scan().FileCount, 1u);
  EXPECT_EQ(scan_.Scan().DirCount, 1u);
  // Listed when plausible, the ignored one too; the others passed over.
  EXPECT_EQ(out, PadUpper("docs\\FILE_ID.DIZ", 30) + " " + FormatDateTime(Packed(2005, 5, 5)) + "\r\n" +
                     PadUpper("later.txt", 30) + " " + FormatDateTime(Packed(2004, 4, 4)) + "\r\n" +
                     PadUpper("folder", 30) + " " + FormatDateTime(Packed(2006, 1, 1)) + "\r\n");
}

void PutWord(Bytes& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void PutLong(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Damage: what the entries before it give still counts.
TEST_F(CabScan, DamageIsAFormatError) {
  const std::vector<CabEntry> entries = {{"a.txt", Packed(2001, 1, 1)}, {"b.txt", Packed(2002, 2, 2)}};
  const Bytes whole = BuildCab({}, entries);
  const uint32_t files = testkit::CabFilesOffset(whole);
  const size_t second = files + 16 + 6;
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
    uint32_t counted;
  } cases[] = {
      {"cut in the second name", [&](Bytes& b) { b.resize(second + 18); }, 1},
      {"cut in the first entry", [&](Bytes& b) { b.resize(files + 10); }, 0},
      {"cabinet longer than the file", [](Bytes& b) { PutLong(b, 8, static_cast<uint32_t>(b.size() + 1)); }, 2},
      {"second name without its end", [](Bytes& b) { b.back() = 'x'; }, 1},
      {"files at the cabinet's end", [](Bytes& b) { PutLong(b, 16, static_cast<uint32_t>(b.size())); }, 0},
      {"files over the folders", [&](Bytes& b) { PutLong(b, 16, files - 8); }, 0},
      {"no folders", [](Bytes& b) { PutWord(b, 26, 0); }, 0},
      {"no files", [](Bytes& b) { PutWord(b, 28, 0); }, 0},
      {"first reserved field set", [](Bytes& b) { b[4] = 1; }, 0},
      {"a folder the cabinet lacks", [&](Bytes& b) { PutWord(b, files + 8, 1); }, 1},
      {"header reserve too long", [](Bytes& b) { b[30] |= 4; PutWord(b, 36, 60001); }, 0},
      // The folder entry read as the names: they end too soon, and the
      // file entries, read where the header says, still count.
      {"set names without their end", [](Bytes& b) { b[30] |= 1; }, 2},
  };
  for (const Case& c : cases) {
    Bytes bytes = whole;
    c.damage(bytes);
    Run(bytes);
    EXPECT_TRUE(scan_.Scan().FormatError) << c.what;
    EXPECT_EQ(scan_.Scan().FileCount, c.counted) << c.what;
  }
  // A cabinet that the file outlasts is no damage.
  Bytes longer = whole;
  longer.resize(whole.size() + 100, 0x55);
  EXPECT_EQ(Run(longer), Packed(2002, 2, 2));
  EXPECT_FALSE(scan_.Scan().FormatError);
}

// Every cut and random damage: the walk ends, and a cut one is damaged.
TEST_F(CabScan, DamagedCopiesEnd) {
  std::vector<CabEntry> entries;
  for (int i = 0; i < 400; ++i)  // entries beyond the first block read
    entries.push_back({"member-with-a-longer-name-" + std::to_string(i) + ".txt", Packed(2000 + i % 20, 1, 1)});
  const Bytes whole = BuildCab({3, 0x0007, 500, 20, {"p", "q", "n", "m"}}, entries);
  EXPECT_EQ(Run(whole), Packed(2019, 1, 1));
  EXPECT_EQ(scan_.Scan().FileCount, 400u);
  testkit::ForEachDamagedCopy(whole, 22, 300, [&](const Bytes& copy) {
    Run(copy);
    if (copy.size() < whole.size() && copy.size() >= 36 &&
        std::equal(copy.begin(), copy.end(), whole.begin())) {
      EXPECT_TRUE(scan_.Scan().FormatError) << copy.size();
    }
    EXPECT_LE(scan_.Scan().FileCount, 400u);
  });
}

// Where a cabinet begins behind a program: the header's fields agree.
TEST(CabValidator, AcceptsOnlyAHeaderThatHoldsTogether) {
  const Bytes cab = BuildCab({2, 0, 0, 0, {}}, {{"a.txt", Packed(2001, 1, 1), 0x20, 1}});
  const int32_t size = static_cast<int32_t>(cab.size());
  EXPECT_TRUE(IsCabStart(cab.data(), size));
  EXPECT_TRUE(IsCabStart(cab.data(), 36));  // the entry not offered: the header alone decides
  EXPECT_FALSE(IsCabStart(cab.data(), 35));
  struct Case {
    size_t at;
    uint8_t value;
  } cases[] = {{4, 1}, {25, 2}, {26, 0}, {28, 0}, {30, 8}, {16, 0x2C}, {8, 0x30}, {testkit::CabFilesOffset(cab) + 8, 2}};
  for (const Case& c : cases) {
    Bytes bad = cab;
    bad[c.at] = c.value;
    if (c.at == 26 || c.at == 28) bad[c.at + 1] = 0;
    EXPECT_FALSE(IsCabStart(bad.data(), size)) << c.at;
  }
}

}  // namespace
}  // namespace dv
