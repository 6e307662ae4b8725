// ZIP archives written by real archivers: Info-ZIP's zip run at test time,
// a committed Python fixture, and the corpus read in place and checked
// against the third-party listings beside it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "formats/zip_scanner.h"
#include "testkit/memory_byte_file.h"
#include "support/platform.h"
#include "testkit/zip_builder.h"
#include "testkit/files.h"
#include "testkit/test_scan.h"

namespace dv {
namespace {

namespace fs = std::filesystem;
using testkit::Bytes;
using testkit::Packed;

class RealZip : public ::testing::Test {
 protected:
  void SetUp() override {
    scan_.Rules().Window.Upper = Packed(2026, 12, 22);
    CaptureOutput(&out);
  }
  void TearDown() override { CaptureOutput(nullptr); }
  PackedDateTime ScanBytes(const Bytes& bytes) {
    scan_.NextFile();  // a fresh file, as the handler gives every scan
    MemoryByteFile file(bytes.data(), bytes.size());
    return ScanZip(file, scan_.Ctx, 0, static_cast<int32_t>(bytes.size()));
  }
  // A fresh directory with files dated (UTC) as given; zip runs with TZ=UTC,
  // so the DOS fields hold exactly these fields.
  void MakeTree(const std::vector<std::pair<std::string, std::string>>& files) {
    folder = std::make_unique<testkit::TempFolder>();
    dir = folder->Path();
    for (const auto& [name, when] : files) {
      const fs::path p = dir / name;
      if (name.back() == '/') {
        fs::create_directories(p);
      } else {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << name << " contents\n";
      }
    }
    // Directories last, so that creating their files does not move their dates.
    for (int pass = 0; pass < 2; ++pass)
      for (const auto& [name, when] : files) {
        if ((name.back() == '/') != (pass == 1)) continue;
        ASSERT_EQ(Run("TZ=UTC touch -d '" + when + "' '" + (dir / name).string() + "'"), 0);
      }
  }
  int Run(const std::string& command) { return std::system(command.c_str()); }
  testkit::TestScan scan_;
  std::string out;
  std::unique_ptr<testkit::TempFolder> folder;
  fs::path dir;
};

bool HaveZip() { return std::system("zip -v >/dev/null 2>&1") == 0; }

TEST_F(RealZip, InfoZipArchivesGiveTheirNewestFileMember) {
  if (!HaveZip()) GTEST_SKIP() << "Info-ZIP zip is not installed";
  MakeTree({{"alpha.txt", "2002-04-01 10:00:00"},
            {"beta.txt", "2007-09-09 21:45:30"},
            {"gamma.txt", "2004-12-25 08:15:00"},
            {"same.txt", "2007-09-09 21:45:30"},
            {"odd.txt", "2001-02-03 04:05:07"},
            {"docs/File_Id.Diz", "2010-01-01 00:00:00"},
            {"docs/", "2015-06-06 06:06:06"},
            {"docs/old/", "2016-01-01 00:00:00"}});
  struct Case {
    const char* command;  // run inside the tree, writing out.zip
    PackedDateTime newest;
    const char* name;
    uint32_t files, dirs;
  } cases[] = {
      {"zip -q out.zip alpha.txt beta.txt gamma.txt same.txt", Packed(2007, 9, 9, 21, 45, 30), "BETA.TXT", 4, 0},
      {"zip -q out.zip same.txt beta.txt", Packed(2007, 9, 9, 21, 45, 30), "SAME.TXT", 2, 0},
      {"zip -q -X out.zip gamma.txt alpha.txt", Packed(2004, 12, 25, 8, 15, 0), "GAMMA.TXT", 2, 0},
      // Info-ZIP rounds odd seconds up in the DOS field.
      {"zip -q out.zip odd.txt alpha.txt", Packed(2002, 4, 1, 10, 0, 0), "ALPHA.TXT", 2, 0},
      {"zip -q out.zip odd.txt", Packed(2001, 2, 3, 4, 5, 8), "ODD.TXT", 1, 0},
      {"zip -q -r out.zip alpha.txt docs", Packed(2010, 1, 1), "DOCS\\FILE_ID.DIZ", 2, 2},
      {"echo comment | zip -q -z out.zip alpha.txt gamma.txt", Packed(2004, 12, 25, 8, 15, 0), "GAMMA.TXT", 2, 0},
      {"zip -q -P secret out.zip alpha.txt beta.txt", Packed(2007, 9, 9, 21, 45, 30), "BETA.TXT", 2, 0},
      // Written to a pipe: every member's sizes follow its data.
      {"zip -q - alpha.txt beta.txt gamma.txt | cat > out.zip", Packed(2007, 9, 9, 21, 45, 30), "BETA.TXT", 3, 0},
  };
  for (const Case& c : cases) {
    fs::remove(dir / "out.zip");
    ASSERT_EQ(Run("cd '" + dir.string() + "' && TZ=UTC " + c.command), 0) << c.command;
    EXPECT_EQ(ScanBytes(testkit::ReadBytes(dir / "out.zip")), c.newest) << c.command;
    EXPECT_EQ(scan_.Scan().NewestName, c.name) << c.command;
    EXPECT_EQ(scan_.Scan().FileCount, c.files) << c.command;
    EXPECT_EQ(scan_.Scan().DirCount, c.dirs) << c.command;
    EXPECT_FALSE(scan_.Scan().FormatError) << c.command;
  }
  EXPECT_EQ(out, "");
}

TEST_F(RealZip, InfoZipWithSixtyFourBitSizesIsAFormatError) {
  if (!HaveZip()) GTEST_SKIP() << "Info-ZIP zip is not installed";
  MakeTree({{"alpha.txt", "2002-04-01 10:00:00"}});
  ASSERT_EQ(Run("cd '" + dir.string() + "' && TZ=UTC zip -q -fz out.zip alpha.txt"), 0);
  EXPECT_EQ(ScanBytes(testkit::ReadBytes(dir / "out.zip")), 0);
  EXPECT_TRUE(scan_.Scan().FormatError);
  EXPECT_EQ(scan_.Scan().FileCount, 0u);
}

TEST_F(RealZip, PythonZipfileOnAnUnseekableStream) {
  EXPECT_EQ(ScanBytes(testkit::ReadBytes(DALVOREN_FIXTURES "/zip/python-unseekable.zip")), Packed(2010, 10, 10, 10, 10, 10));
  EXPECT_EQ(scan_.Scan().NewestName, "SUB\\B.TXT");
  EXPECT_EQ(scan_.Scan().FileCount, 3u);
  EXPECT_FALSE(scan_.Scan().FormatError);
}

// What zipinfo -v printed for one archive, read with the member rules.
struct Listed {
  PackedDateTime Newest = 0;
  uint32_t Files = 0, Dirs = 0;
};

Listed FromZipinfo(const fs::path& listing, const DateWindow& window) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  Listed result;
  std::ifstream in(listing);
  std::string line;
  PackedDateTime date = 0;
  unsigned nameLength = 0;
  while (std::getline(in, line)) {
    if (line.find("file last modified on (DOS date/time):") != std::string::npos) {
      std::istringstream when(line.substr(line.find(':') + 1));
      unsigned year = 0, day = 0, hour = 0, minute = 0, second = 0, month = 0;
      std::string monthName;
      char colon = 0;
      when >> year >> monthName >> day >> hour >> colon >> minute >> colon >> second;
      for (unsigned m = 0; m < 12; ++m)
        if (monthName == kMonths[m]) month = m + 1;
      date = Packed(year, month, day, hour, minute, second);
    } else if (line.find("length of filename:") != std::string::npos) {
      nameLength = static_cast<unsigned>(std::stoul(line.substr(line.find(':') + 1)));
    } else if (line.find("MS-DOS file attributes (") != std::string::npos) {
      const unsigned attr = static_cast<unsigned>(std::stoul(line.substr(line.find('(') + 1), nullptr, 16));
      if (nameLength > 80 || !(window.Lower < date && date <= window.Upper)) continue;
      if (attr & 0x10) {
        ++result.Dirs;
      } else {
        ++result.Files;
        if (date > result.Newest) result.Newest = date;
      }
    }
  }
  return result;
}

TEST_F(RealZip, CorpusArchivesAgreeWithZipinfo) {
  const fs::path corpus = DALVOREN_CORPUS;
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
  const char* const archives[] = {
      "zip/made-here/infozip-plain.zip",      "zip/made-here/infozip-no-extra.zip",
      "zip/made-here/infozip-tz-newyork.zip", "zip/made-here/7zip-tz-tokyo.zip",
      "zip/made-here/infozip-dirs.zip",       "zip/made-here/infozip-dirs-only.zip",
      "zip/made-here/infozip-mixedcase.zip",  "zip/made-here/infozip-edge-dates.zip",
      "zip/made-here/infozip-comment.zip",    "zip/made-here/infozip-encrypted.zip",
      "zip/made-here/infozip-many.zip",       "zip/made-here/infozip-streamed.zip",
      "zip/commons-compress/bla-stored-dd.zip", "zip/commons-compress/bla-stored-dd-nosig.zip",
      "zip/commons-compress/FreeBSD.zip",     "zip/commons-compress/SunOS.zip",
      "zip/libarchive/test_read_format_zip_msdos.zip", "zip/libarchive/test_compat_zip_3.zip",
      "zip/libarchive/test_read_format_zip_length_at_end.zip",
      // Streamed with 64-bit sizes: the central directory is reached all the same.
      "zip/libarchive/test_read_format_zip_zip64a.zip",
  };
  for (const char* archive : archives) {
    const Listed want = FromZipinfo(corpus / "listings-native" / (std::string(archive) + ".txt"), scan_.Rules().Window);
    EXPECT_EQ(ScanBytes(testkit::ReadBytes(corpus / archive)), want.Newest) << archive;
    EXPECT_EQ(scan_.Scan().FileCount, want.Files) << archive;
    EXPECT_EQ(scan_.Scan().DirCount, want.Dirs) << archive;
    EXPECT_FALSE(scan_.Scan().FormatError) << archive;
  }
  // Spot checks that the listing reader itself reads right.
  const DateWindow& window = scan_.Rules().Window;
  EXPECT_EQ(FromZipinfo(corpus / "listings-native/zip/made-here/infozip-edge-dates.zip.txt", window).Newest,
            Packed(2001, 2, 3, 4, 5, 8));
  EXPECT_EQ(FromZipinfo(corpus / "listings-native/zip/made-here/infozip-dirs.zip.txt", window).Dirs, 3u);
  // The end of central directory record alone.
  EXPECT_EQ(ScanBytes(testkit::ReadBytes(corpus / "zip/made-here/infozip-empty.zip")), 0);
  EXPECT_EQ(scan_.Scan().FileCount + scan_.Scan().DirCount, 0u);
  EXPECT_FALSE(scan_.Scan().FormatError);
  EXPECT_EQ(out, "");
}

TEST_F(RealZip, CorpusArchivesWithSixtyFourBitSizesAreFormatErrors) {
  const fs::path corpus = DALVOREN_CORPUS;
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
  for (const char* archive : {"zip/made-here/infozip-zip64.zip", "zip/sharpcompress/Zip.zip64.compressedonly.zip"}) {
    ScanBytes(testkit::ReadBytes(corpus / archive));
    EXPECT_TRUE(scan_.Scan().FormatError) << archive;
  }
}

}  // namespace
}  // namespace dv
