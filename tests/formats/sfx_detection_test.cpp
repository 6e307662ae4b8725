#include "formats/sfx_detection.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/arj_scanner.h"
#include "formats/arj_header.h"
#include "formats/zip_scanner.h"
#include "testkit/memory_byte_file.h"
#include "support/platform.h"
#include "testkit/exe_builder.h"
#include "testkit/zip_builder.h"
#include "testkit/files.h"
#include "testkit/test_scan.h"

namespace dv {
namespace {

using testkit::Bytes;
using testkit::DosHeader;
using testkit::Packed;
using testkit::Place;

class Sfx : public ::testing::Test {
 protected:
  void SetUp() override {
    scan_.Rules().Window.Upper = Packed(2026, 12, 22);
    scan_.Scan().SelfExtracting = scan_.Scan().SfxMarker = true;  // must be reset by the detection
    CaptureOutput(&out);
  }
  void TearDown() override { CaptureOutput(nullptr); }
  bool Detect(const Bytes& bytes, int64_t& start) {
    MemoryByteFile file(bytes.data(), bytes.size());
    return DetectSfx(file, scan_.Ctx, start);
  }
  std::string Found() const { return std::string(reinterpret_cast<const char*>(scan_.Bytes()), 2); }
  testkit::TestScan scan_;
  std::string out;
};

TEST_F(Sfx, FilesThatAreNoProgramsStartAtZero) {
  int64_t start = -1;
  EXPECT_FALSE(Detect(Bytes(19, 'x'), start));
  EXPECT_TRUE(Detect(Bytes(20, 'x'), start));
  EXPECT_EQ(start, 0);
  EXPECT_FALSE(scan_.Scan().SelfExtracting);
  EXPECT_FALSE(scan_.Scan().SfxMarker);
  EXPECT_EQ(scan_.Scan().BytesRead, 20);
  for (const std::string& head : {std::string("PK\3\4"), std::string("\x60\xEA", 2), std::string("Rar!"),
                                  std::string("\x1Bm-lh5-")}) {
    Bytes plain(head.begin(), head.end());
    plain.resize(64, 0);
    start = -1;
    EXPECT_TRUE(Detect(plain, start));
    EXPECT_EQ(start, 0);
    EXPECT_FALSE(scan_.Scan().SelfExtracting);
    EXPECT_EQ(Found(), head.substr(0, 2));
  }
}

TEST_F(Sfx, DosProgramsStartBehindTheirImage) {
  struct Case {
    const char* what;
    DosHeader header;
    size_t fileSize;  // the image is padded with zeros, "PK" follows at 612 or 1024
    bool result;
    int64_t start;
  };
  DosHeader p612;
  p612.Pages = 2;
  p612.LastPageBytes = 100;
  DosHeader p1024;
  p1024.Pages = 2;
  DosHeader zm = p612;
  zm.Magic = "ZM";
  DosHeader lz91 = p612;
  lz91.MarkAt28 = "LZ91";
  lz91.Relocation = 0x40;  // a mark makes the program a DOS one whatever this says
  DosHeader pklite = p612;
  pklite.MarkAt30 = "PKLITE";
  pklite.Relocation = 0x40;
  const Case cases[] = {
      {"2 pages, 100 in the last", p612, 700, true, 612},
      {"2 full pages", p1024, 1100, true, 1024},
      {"ZM like MZ", zm, 700, true, 612},
      {"LZ91 with relocation 64", lz91, 700, true, 612},
      {"PKLITE with relocation 64", pklite, 700, true, 612},
      {"nothing behind the image", p612, 612, false, 612},
      {"9 bytes behind the image", p612, 621, false, 612},
      {"10 bytes behind the image", p612, 622, true, 612},
  };
  for (const Case& c : cases) {
    Bytes exe = testkit::BuildDosExe(c.header, c.fileSize);
    if (c.fileSize >= static_cast<size_t>(c.start) + 2) Place(exe, static_cast<size_t>(c.start), "PK");
    int64_t start = -1;
    EXPECT_EQ(Detect(exe, start), c.result) << c.what;
    EXPECT_EQ(start, c.start) << c.what;
    EXPECT_TRUE(scan_.Scan().SelfExtracting) << c.what;
    if (c.result) {
      EXPECT_EQ(Found(), "PK") << c.what;
    }
  }
  // The marks are remembered for the ARJ search.
  int64_t start = 0;
  Detect(testkit::BuildDosExe(lz91, 700), start);
  EXPECT_TRUE(scan_.Scan().SfxMarker);
  Detect(testkit::BuildDosExe(p612, 700), start);
  EXPECT_FALSE(scan_.Scan().SfxMarker);
}

TEST_F(Sfx, LzhBehindTheStubAt1295WinsOverEverything) {
  DosHeader header;
  header.MarkAt28 = "RJSX";
  header.Relocation = 0x40;
  header.NewHeaderOffset = 0x80;  // would lead to a PE header otherwise
  Bytes exe = testkit::BuildDosExe(header, 0x80);
  Place(exe, 0x80, testkit::NewStyleHeader("PE\0\0"));
  Place(exe, 1295, std::string("\x20\x00-lh5-", 8));
  exe.resize(1313);
  int64_t start = -1;
  EXPECT_TRUE(Detect(exe, start));
  EXPECT_EQ(start, 1295);
  EXPECT_FALSE(scan_.Scan().SfxMarker);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(scan_.Bytes()) + 2, 3), "-lh");

  exe.resize(1312);  // not more than 1312 bytes read: the header decides
  EXPECT_TRUE(Detect(exe, start));
  EXPECT_TRUE(scan_.Scan().SfxMarker);
  EXPECT_EQ(start, 0);  // the RJSX stub with no page count: an empty image
}

TEST_F(Sfx, NewStyleHeaders) {
  DosHeader header;
  header.Pages = 2;
  header.LastPageBytes = 100;
  header.Relocation = 0x40;
  header.NewHeaderOffset = 0x80;
  auto program = [&](const Bytes& newHeader, size_t archiveAt) {
    Bytes exe = testkit::BuildDosExe(header, 0x80);
    Place(exe, 0x80, newHeader);
    Place(exe, archiveAt, "PK\3\4 archive data");
    return exe;
  };
  struct Case {
    const char* what;
    Bytes exe;
    bool result;
    int64_t start;
  } cases[] = {
      {"LX: behind the non-resident names", program(testkit::LinearHeader("LX", 0x400, 0x30), 0x430), true, 0x430},
      {"LE likewise", program(testkit::LinearHeader("LE", 0x500, 0x1), 0x501), true, 0x501},
      {"NE: the DOS image length", program(testkit::NewStyleHeader("NE"), 612), true, 612},
      // Headers that name no start: the file is still a program, searched behind its code.
      {"PE: no start of its own", program(testkit::NewStyleHeader("PE\0\0"), 612), true, 0},
      {"LX cut before its name table fields", program(testkit::NewStyleHeader("LX", 100), 0x500), true, 0},
      {"LX pointing past 2 GiB", program(testkit::LinearHeader("LX", 0x7FFFFFF0, 0x20), 0x500), true, 0},
  };
  for (const Case& c : cases) {
    // The LX cut short must be the file's end.
    Bytes exe = c.exe;
    if (std::string(c.what).find("cut") != std::string::npos) exe.resize(0x80 + 100);
    int64_t start = -1;
    EXPECT_EQ(Detect(exe, start), c.result) << c.what;
    EXPECT_EQ(start, c.start) << c.what;
    EXPECT_TRUE(scan_.Scan().ProgramPrefix) << c.what;
    EXPECT_EQ(scan_.Scan().StartUnknown, c.start == 0) << c.what;
    EXPECT_EQ(Found(), c.start == 0 ? "MZ" : "PK") << c.what;
  }
  // A new header offset beyond the file.
  header.NewHeaderOffset = 0x10000;
  int64_t start = -1;
  EXPECT_TRUE(Detect(testkit::BuildDosExe(header, 700), start));
  EXPECT_TRUE(scan_.Scan().StartUnknown);
}

TEST_F(Sfx, ReadErrorsAnswerFalse) {
  DosHeader header;
  header.Pages = 2;
  header.LastPageBytes = 100;
  const Bytes exe = testkit::BuildDosExe(header, 700);
  for (int64_t failFrom : {0, 612}) {
    MemoryByteFile file(exe.data(), exe.size());
    file.FailReadsFrom(failFrom, 5);
    int64_t start = -1;
    EXPECT_FALSE(DetectSfx(file, scan_.Ctx, start)) << failFrom;
  }
  EXPECT_EQ(out, "");
}

TEST_F(Sfx, ZipBehindADosStubIsScanned) {
  DosHeader header = testkit::DosImageOf(1500);
  const PackedDateTime date = Packed(1998, 12, 31, 23, 59, 58);
  Bytes exe = testkit::BuildDosExe(header, 1500);
  testkit::Append(exe, testkit::BuildZip({{"readme.txt", date, "text"}, {"x.exe", date - 40, "x"}}));
  MemoryByteFile file(exe.data(), exe.size());
  int64_t start = -1;
  ASSERT_TRUE(DetectSfx(file, scan_.Ctx, start));
  EXPECT_EQ(start, 1500);
  EXPECT_TRUE(scan_.Scan().SelfExtracting);
  EXPECT_EQ(ScanZip(file, scan_.Ctx, start, static_cast<int32_t>(exe.size())), date);
  EXPECT_EQ(scan_.Scan().NewestName, "README.TXT");
  EXPECT_FALSE(scan_.Scan().FormatError);
}

// An ARJ file header as far as the search looks at it.
Bytes ArjHeader(uint8_t host, uint8_t fileType, uint32_t date) {
  Bytes h(100, 0);
  h[0] = 0x60;
  h[1] = 0xEA;
  h[7] = host;
  h[10] = fileType;
  testkit::PutLong(h, 12, date);
  return h;
}

const uint32_t kDos1995 = static_cast<uint32_t>(Packed(1995, 3, 1, 8));
// 1995-05-09 in Unix seconds; as a DOS value its month is 13.
const uint32_t kUnix1995 = 800000000;

class ArjSearch : public Sfx {
 protected:
  bool Find(const Bytes& bytes, bool marker, int64_t& start) {
    MemoryByteFile file(bytes.data(), bytes.size());
    scan_.Scan().SfxMarker = marker;
    return FindArjHeader(file, scan_.Ctx, start);
  }
};

TEST_F(ArjSearch, FindsTheFirstPlausibleFileHeader) {
  Bytes file(4000, 0);
  Place(file, 100, ArjHeader(0, 2, kDos1995));               // main header
  Place(file, 300, ArjHeader(0, 3, kDos1995));               // directory
  Place(file, 500, ArjHeader(0, 0, 0x210000));               // implausible date
  Place(file, 700, ArjHeader(0, 1, kUnix1995));              // DOS host: month 13
  Place(file, 900, ArjHeader(0, 1, kDos1995));
  Place(file, 1100, ArjHeader(0, 0, kDos1995));
  int64_t start = 123;
  EXPECT_TRUE(Find(file, false, start));
  EXPECT_EQ(start, 900);

  Bytes unix(4000, 0);
  Place(unix, 50, ArjHeader(kArjHostUnix, 2, kUnix1995));
  Place(unix, 200, ArjHeader(kArjHostUnix, 0, kDos1995 | 0xFF000000u));  // 2105 as Unix time
  Place(unix, 400, ArjHeader(kArjHostUnix, 0, kUnix1995));
  EXPECT_TRUE(Find(unix, false, start));
  EXPECT_EQ(start, 400);
}

TEST_F(ArjSearch, BlockLimits) {
  int64_t start = 77;
  Bytes small(499, 0);
  Place(small, 0, ArjHeader(0, 0, kDos1995));
  small.resize(499);
  EXPECT_FALSE(Find(small, true, start));
  EXPECT_EQ(start, 77);
  small.push_back(0);
  EXPECT_TRUE(Find(small, false, start));
  EXPECT_EQ(start, 0);

  // A header id within the last 99 bytes of a block: only the next block,
  // 512 bytes before the first one's end, can see it.
  Bytes large(20000, 0);
  Place(large, 8192 - 99, ArjHeader(0, 0, kDos1995));
  start = 77;
  EXPECT_FALSE(Find(large, false, start));
  EXPECT_EQ(start, 77);
  EXPECT_TRUE(Find(large, true, start));
  EXPECT_EQ(start, 8192 - 99);
  // The last offset a block examines.
  Bytes edge(20000, 0);
  Place(edge, 8192 - 100, ArjHeader(0, 0, kDos1995));
  EXPECT_TRUE(Find(edge, false, start));
  EXPECT_EQ(start, 8192 - 100);

  // With the mark the search walks the whole file, and ends when it runs out.
  Bytes far(40000, 0);
  EXPECT_FALSE(Find(far, true, start));
  Place(far, 33333, ArjHeader(0, 1, kDos1995));
  EXPECT_TRUE(Find(far, true, start));
  EXPECT_EQ(start, 33333);
}

TEST_F(ArjSearch, ReadErrorAnswersFalse) {
  Bytes file(4000, 0);
  Place(file, 900, ArjHeader(0, 1, kDos1995));
  MemoryByteFile failing(file.data(), file.size());
  failing.FailReadsFrom(0, 5);
  int64_t start = 5;
  EXPECT_FALSE(FindArjHeader(failing, scan_.Ctx, start));
  EXPECT_EQ(start, 5);
}

TEST_F(Sfx, CorpusSelfExtractors) {
  const std::filesystem::path corpus = DALVOREN_CORPUS;
  if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
  struct Case {
    const char* path;
    bool result;
    int64_t start;
    const char* at2;  // what bytes 2 to 4 hold at the start, "" when nothing in particular
  } cases[] = {
      {"sfx/lhasa/lha213/sfx.exe", true, 1636, "-lh"},       // archive right behind the image
      {"sfx/lhasa/lha255e/sfx.exe", true, 1702, "-lh"},
      {"sfx/lhasa/lh2_222/sfx.exe", true, 22961, "-lh"},     // OS/2 NE program
      {"sfx/lhasa/larc333/sfx.com", true, 0, ""},            // no header at all
      {"sfx/lhasa/lharc113/sfx.com", true, 0, ""},
      // 16-bit Windows NE: the image length lands in the program's code.
      {"sfx/lhasa/lhmelt_16536/sfx_winsfx_213.exe", true, 1220, ""},
      // PE, and a new header offset past the end: no start named, 0 and searched.
      {"sfx/lhasa/explzh_723/declha_sfx_ansi.exe", true, 0, ""},
      {"sfx/lhasa/lhmelt_16536/sfx_winsfx32_213.exe", true, 0, ""},
      {"sfx/libarchive/test_read_format_rar_sfx.exe", true, 0, ""},
      {"sfx/ssokolow/testfile.rar3.wincon.sfx.exe", true, 0, ""},
      {"sfx/ssokolow/testfile.rar3.dos_sfx.exe", true, 0, ""},
      {"other/libarchive/test_read_format_7zip_sfx_pe.exe", true, 0, ""},
      {"other/made-here/arj-je-sfx.exe", true, 0, ""},       // ELF: no DOS header
      {"other/made-here/infozip-unzipsfx-elf.sfx", true, 0, ""},
  };
  for (const Case& c : cases) {
    const Bytes bytes = testkit::ReadBytes(corpus / c.path);
    ASSERT_FALSE(bytes.empty()) << c.path;
    int64_t start = -1;
    ASSERT_EQ(Detect(bytes, start), c.result) << c.path;
    if (!c.result) continue;
    EXPECT_EQ(start, c.start) << c.path;
    if (*c.at2) {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(scan_.Bytes()) + 2, 3), c.at2) << c.path;
    }
  }
}

TEST_F(ArjSearch, CorpusElfSelfExtractorNeedsTheWholeFileSearch) {
  const std::filesystem::path corpus = DALVOREN_CORPUS;
  if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
  // The archive lies 42568 bytes in, far past the first block; its headers
  // come from a Unix host. The main header (type 2) is never chosen.
  const Bytes bytes = testkit::ReadBytes(corpus / "other/made-here/arj-je-sfx.exe");
  int64_t start = -1;
  EXPECT_FALSE(Find(bytes, false, start));
  EXPECT_TRUE(Find(bytes, true, start));
  EXPECT_EQ(start, 42628);
}

}  // namespace
}  // namespace dv
