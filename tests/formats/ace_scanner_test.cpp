#include "formats/ace_scanner.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "support/platform.h"
#include "support/text.h"
#include "testkit/ace_builder.h"
#include "testkit/damage.h"
#include "testkit/files.h"
#include "testkit/memory_byte_file.h"
#include "testkit/test_scan.h"
#include "testkit/zip_builder.h"

namespace dv {
namespace {

namespace fs = std::filesystem;
using testkit::AceBuilder;
using testkit::Bytes;
using testkit::Packed;
using File = AceBuilder::File;

std::string Capture(const std::string& command) {
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char chunk[4096];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) text.append(chunk, n);
    pclose(pipe);
  }
  return text;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

class AceScan : public ::testing::Test {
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
    return ScanAce(file, scan_.Ctx, start, static_cast<int64_t>(bytes.size()));
  }

  testkit::TestScan scan_;
  std::string out;
};

// The archive of the format's own example, walked by the scanner and, as a
// check on the builder, listed by Debian's unace.
TEST_F(AceScan, TheBuiltArchiveAgreesWithUnace) {
  AceBuilder b;
  b.Main(10, Packed(2005, 5, 5, 5, 5, 6));
  b.Add({"dir\\hello.txt", Packed(2006, 6, 6, 16, 6, 6), 0x20, Text("0123456789")});
  b.Add({"dir", Packed(2006, 6, 6, 16, 6, 6), 0x10, {}});
  b.Add({"older.txt", Packed(1996, 1, 2, 3, 4, 6), 0x20, Text("old")});
  ASSERT_EQ(b.Starts()[1], 31u);  // as the format's example lays it out
  ASSERT_EQ(b.Starts()[2], 93u);
  scan_.Rules().Verbose = true;
  EXPECT_EQ(Run(b.Bytes()), Packed(2006, 6, 6, 16, 6, 6));
  EXPECT_EQ(scan_.Scan().FileCount, 2u);
  EXPECT_EQ(scan_.Scan().DirCount, 1u);
  EXPECT_FALSE(scan_.Scan().FormatError);
  EXPECT_EQ(scan_.Scan().NewestName, "DIR\\HELLO.TXT");
  EXPECT_EQ(out, PadUpper("dir\\hello.txt", 30) + " " + FormatDateTime(Packed(2006, 6, 6, 16, 6, 6)) + "\r\n" +
                     PadUpper("dir", 30) + " " + FormatDateTime(Packed(2006, 6, 6, 16, 6, 6)) + "\r\n" +
                     PadUpper("older.txt", 30) + " " + FormatDateTime(Packed(1996, 1, 2, 3, 4, 6)) + "\r\n");

  if (std::system("command -v unace >/dev/null 2>&1") != 0) GTEST_SKIP() << "unace is not installed";
  testkit::TempFolder work;
  const fs::path file = work.Write("built.ace", std::string(b.Bytes().begin(), b.Bytes().end()));
  const std::string listing = Capture("unace v -y '" + file.string() + "' 2>&1");
  // unace shows two-digit years and minutes only.
  EXPECT_NE(listing.find("06.06.06|16:06"), std::string::npos) << listing;
  EXPECT_NE(listing.find("dir/hello.txt"), std::string::npos) << listing;
  EXPECT_NE(listing.find("02.01.96|03:04"), std::string::npos) << listing;
  EXPECT_NE(listing.find("older.txt"), std::string::npos) << listing;
  EXPECT_NE(listing.find("3 files"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("CRC"), std::string::npos) << listing;
}

// ACE 2.0: 64-bit file headers, recovery records and unknown blocks
// skipped by their added size, a header longer than the scan's buffer.
TEST_F(AceScan, WideHeadersSkippedBlocksAndLongHeaders) {
  AceBuilder b;
  b.Main(20);
  b.Add({"wide.txt", Packed(2011, 1, 1), 0x20, Text("abc"), true});
  std::vector<uint8_t> recovery = {2, 0x01, 0x00, 5, 0, 0, 0};
  b.Block(recovery, 5);
  std::vector<uint8_t> wideRecovery = {4, 0x05, 0x00, 3, 0, 0, 0, 0, 0, 0, 0};
  b.Block(wideRecovery, 3);
  b.Block({9, 0x00, 0x00, 1, 2, 3});  // a type this walk does not know, no data
  // A comment area far past the buffer: the check value is taken in parts.
  File longOne{"long.txt", Packed(2012, 2, 2), 0x20, Text("z")};
  longOne.Name = "long.txt" + std::string(20000 - 8, 'x');
  b.Add(longOne);
  b.Add({"last.txt", Packed(2010, 1, 1), 0x20, {}});
  EXPECT_EQ(Run(b.Bytes()), Packed(2012, 2, 2));
  EXPECT_EQ(scan_.Scan().FileCount, 3u);
  EXPECT_FALSE(scan_.Scan().FormatError);
  EXPECT_EQ(scan_.Scan().NewestName.substr(0, 8), "LONG.TXT");

  // A flipped byte at the long header's end fails its check value.
  Bytes bad = b.Bytes();
  bad[b.Starts()[6] - 2] ^= 1;  // the last byte of the long header, before its data
  EXPECT_EQ(Run(bad), Packed(2011, 1, 1));
  EXPECT_TRUE(scan_.Scan().FormatError);
  EXPECT_EQ(scan_.Scan().FileCount, 1u);
}

// Damage ends the walk; what came before counts.
TEST_F(AceScan, DamageIsAFormatError) {
  AceBuilder b;
  b.Main();
  b.Add({"a.txt", Packed(2001, 1, 1), 0x20, Text("aaaa")});
  b.Add({"b.txt", Packed(2002, 2, 2), 0x20, Text("bbbb")});
  const Bytes whole = b.Bytes();
  const size_t second = b.Starts()[2];
  auto rewrite = [&](Bytes& bytes, size_t at, std::vector<uint8_t> body) {
    // A header whose check value is right for its new bytes.
    AceBuilder one;
    one.Block(body);
    std::copy(one.Bytes().begin(), one.Bytes().end(), bytes.begin() + static_cast<long>(at));
  };
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
    uint32_t counted;
  } cases[] = {
      {"wrong check value", [&](Bytes& x) { x[second] ^= 0x40; }, 1},
      {"a name byte changed", [&](Bytes& x) { x[second + 35] = 'B'; }, 1},
      {"cut in the data", [](Bytes& x) { x.pop_back(); }, 2},  // the header checks out: counted, then the cut
      {"cut in the header", [&](Bytes& x) { x.resize(second + 20); }, 1},
      {"cut in the size", [&](Bytes& x) { x.resize(second + 3); }, 1},
      {"added size past the end",
       [](Bytes& x) {
         AceBuilder more;
         more.Block({2, 0x01, 0x00, 100, 0, 0, 0});  // a recovery record of 100 bytes, none there
         x.insert(x.end(), more.Bytes().begin(), more.Bytes().end());
       },
       2},
      {"bytes behind the last block", [](Bytes& x) { x.insert(x.end(), 9, 0x11); }, 2},
      {"main header without its signature", [](Bytes& x) { x[8] = '#'; }, 0},
      {"first header no main header", [&](Bytes& x) { x.erase(x.begin(), x.begin() + static_cast<long>(b.Starts()[1])); }, 0},
      {"a 64-bit size in a 32-bit header",
       [&](Bytes& x) {
         std::vector<uint8_t> body(x.begin() + static_cast<long>(second) + 4, x.end() - 4);
         body[1] |= 0x04;
         rewrite(x, second, body);
       },
       1},
  };
  for (const Case& c : cases) {
    Bytes bytes = whole;
    c.damage(bytes);
    Run(bytes);
    EXPECT_TRUE(scan_.Scan().FormatError) << c.what;
    EXPECT_EQ(scan_.Scan().FileCount, c.counted) << c.what;
  }
}

TEST_F(AceScan, DamagedCopiesEnd) {
  AceBuilder b;
  b.Main(20);
  for (int i = 0; i < 300; ++i)
    b.Add({"member-" + std::to_string(i) + ".txt", Packed(2000 + i % 20, 1, 1), 0x20, Text(std::string(i % 7, 'd')),
           i % 3 == 0});
  const Bytes whole = b.Bytes();
  EXPECT_EQ(Run(whole), Packed(2019, 1, 1));
  EXPECT_EQ(scan_.Scan().FileCount, 300u);
  const std::vector<size_t>& starts = b.Starts();
  testkit::ForEachDamagedCopy(whole, 10, 300, [&](const Bytes& copy) {
    Run(copy);
    // Without an end header a cut between two blocks reads as a whole
    // archive; any other cut is damage.
    const bool betweenBlocks = std::find(starts.begin(), starts.end(), copy.size()) != starts.end();
    if (copy.size() < whole.size() && !betweenBlocks && std::equal(copy.begin(), copy.end(), whole.begin())) {
      EXPECT_TRUE(scan_.Scan().FormatError) << copy.size();
    }
    EXPECT_LE(scan_.Scan().FileCount, 300u);
  });
}

TEST(AceValidator, AcceptsOnlyAMainHeaderThatChecksOut) {
  AceBuilder b;
  b.Main();
  b.Add({"a.txt", Packed(2001, 1, 1), 0x20, {}});
  const Bytes& ace = b.Bytes();
  EXPECT_TRUE(IsAceStart(ace.data(), static_cast<int32_t>(ace.size())));
  EXPECT_TRUE(IsAceStart(ace.data(), 31));
  EXPECT_FALSE(IsAceStart(ace.data(), 30));  // the header is not all there
  for (size_t at : {0, 4, 8, 20}) {
    Bytes bad = ace;
    bad[at] ^= 1;
    EXPECT_FALSE(IsAceStart(bad.data(), static_cast<int32_t>(bad.size()))) << at;
  }
  EXPECT_FALSE(IsAceStart(ace.data() + b.Starts()[1], 40));
}

}  // namespace
}  // namespace dv
