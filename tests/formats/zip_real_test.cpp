// ZIP archives written by real archivers: Info-ZIP's zip run at test time,
// a committed Python fixture, and the corpus read in place and checked
// against the third-party listings beside it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "formats/zip_scanner.h"
#include "support/codepage.h"
#include "support/platform.h"
#include "support/text.h"
#include "testkit/files.h"
#include "testkit/memory_byte_file.h"
#include "testkit/test_scan.h"
#include "testkit/zip_builder.h"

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
    return ScanZip(file, scan_.Ctx, 0, static_cast<int64_t>(bytes.size()));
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

 private:
  testkit::ScopedZone zone_{"UTC"};
};

// The shell reports a missing program with a non-zero status, which becomes a skip in the tests
// that need it.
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
      // Info-ZIP rounds odd seconds up in the DOS field; its exact time,
      // which is taken, packs 04:05:07 as 04:05:06.
      {"zip -q out.zip odd.txt alpha.txt", Packed(2002, 4, 1, 10, 0, 0), "ALPHA.TXT", 2, 0},
      {"zip -q out.zip odd.txt", Packed(2001, 2, 3, 4, 5, 6), "ODD.TXT", 1, 0},
      {"zip -q -X out.zip odd.txt", Packed(2001, 2, 3, 4, 5, 8), "ODD.TXT", 1, 0},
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

// Info-ZIP's zip64 archives: from files (sizes in zip64 fields, zip64 end
// records, the end record's offset 0xFFFFFFFF), and written to a pipe
// (streamed, 64-bit data descriptors, no zip64 end record at all).
TEST_F(RealZip, InfoZipZip64ArchivesGiveTheirNewestFileMember) {
  if (!HaveZip()) GTEST_SKIP() << "Info-ZIP zip is not installed";
  MakeTree({{"alpha.txt", "2002-04-01 10:00:00"}, {"d/", "2003-01-01 00:00:00"}, {"d/beta.txt", "2002-05-01 10:00:00"}});
  const std::string cd = "cd '" + dir.string() + "' && TZ=UTC ";
  ASSERT_EQ(Run(cd + "zip -q -fz files.zip alpha.txt d d/beta.txt"), 0);
  ASSERT_EQ(Run(cd + "zip -q -fz - alpha.txt d d/beta.txt | cat > piped.zip"), 0);
  for (const char* archive : {"files.zip", "piped.zip"}) {
    EXPECT_EQ(ScanBytes(testkit::ReadBytes(dir / archive)), Packed(2002, 5, 1, 10, 0, 0)) << archive;
    EXPECT_EQ(scan_.Scan().NewestName, "D\\BETA.TXT") << archive;
    EXPECT_EQ(scan_.Scan().FileCount, 2u) << archive;
    EXPECT_EQ(scan_.Scan().DirCount, 1u) << archive;
    EXPECT_FALSE(scan_.Scan().FormatError) << archive;
  }
  EXPECT_EQ(out, "");
}

bool HaveSevenZip() { return std::system("7zz i >/dev/null 2>&1") == 0; }

// 7-Zip writes the NTFS times (-mtc=on) and the DOS field in its own zone:
// the exact time wins, shown in the zone of the run.
TEST_F(RealZip, SevenZipNtfsTimesFromAnotherZone) {
  if (!HaveSevenZip()) GTEST_SKIP() << "7zz is not installed";
  MakeTree({{"alpha.txt", "2007-09-09 21:45:30"}, {"old.txt", "2001-01-01 00:00:00"}});
  ASSERT_EQ(Run("cd '" + dir.string() + "' && TZ=JST-9 7zz a -bd -tzip -mtc=on out.zip alpha.txt old.txt >/dev/null"),
            0);
  EXPECT_EQ(ScanBytes(testkit::ReadBytes(dir / "out.zip")), Packed(2007, 9, 9, 21, 45, 30));
  EXPECT_EQ(scan_.Scan().NewestName, "ALPHA.TXT");
  EXPECT_EQ(scan_.Scan().FileCount, 2u);
}

// A member of 5 GiB in a sparse file: its size stands in the zip64 field,
// and the walk steps over it to the central directory past 4 GiB.
TEST_F(RealZip, Zip64MemberOfFiveGibibytesIsSteppedOver) {
  testkit::ZipMember big("big.bin", Packed(2011, 1, 1), "");
  big.Zip64 = true;
  testkit::ZipMember small("small.txt", Packed(2010, 1, 1), "s");
  const uint64_t bigSize = 5ull << 30;
  // The header of the big member, its (sparse) data, then the small one,
  // the central directory and the zip64 end records.
  Bytes local = testkit::LocalHeader(big);
  const size_t sizesAt = 30 + big.Name.size() + 4;
  for (int i = 0; i < 8; ++i) local[sizesAt + i] = local[sizesAt + 8 + i] = static_cast<uint8_t>(bigSize >> (8 * i));
  const uint64_t smallAt = local.size() + bigSize;
  Bytes tail = testkit::LocalHeader(small);
  testkit::Append(tail, small.Data);
  const uint64_t directoryAt = smallAt + tail.size();
  Bytes central = testkit::CentralHeader(big, 0);
  testkit::Append(central, testkit::CentralHeader(small, 0));
  testkit::Append(tail, central);
  testkit::Append(tail, testkit::Zip64EndRecord(2, central.size(), directoryAt));
  testkit::Append(tail, testkit::Zip64Locator(directoryAt + central.size()));
  testkit::Append(tail, testkit::EndRecord(0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF));
  testkit::TempFolder folder;
  const fs::path path = folder.Path() / "big.zip";
  {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(local.data()), static_cast<std::streamsize>(local.size()));
    f.seekp(static_cast<std::streamoff>(smallAt));
    f.write(reinterpret_cast<const char*>(tail.data()), static_cast<std::streamsize>(tail.size()));
    ASSERT_TRUE(f.good()) << "no room for a sparse file of 5 GiB";
  }
  int error = -1;
  auto file = OpenByteFile(path.string(), OpenMode::Read, error);
  ASSERT_TRUE(file) << error;
  scan_.NextFile();
  EXPECT_EQ(ScanZip(*file, scan_.Ctx, 0, file->Size()), Packed(2011, 1, 1));
  EXPECT_EQ(scan_.Scan().FileCount, 2u);
  EXPECT_FALSE(scan_.Scan().FormatError);
  file->Close();
}

bool HaveUnzip() { return std::system("unzip -v >/dev/null 2>&1") == 0; }

// The member names of a verbose scan, padding and date taken off.
std::vector<std::string> ListedNames(const std::string& out) {
  std::vector<std::string> names;
  size_t pos = 0;
  for (size_t end; (end = out.find("\r\n", pos)) != std::string::npos; pos = end + 2) {
    std::string name = out.substr(pos, end - pos - 20);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    names.push_back(name);
  }
  return names;
}

// Python's zipfile marks every name that is not ASCII as UTF-8 (bit 11).
TEST_F(RealZip, PythonZipfileUtf8NamesAsUnzipShowsThem) {
  folder = std::make_unique<testkit::TempFolder>();
  const fs::path zip = folder->Path() / "utf8.zip";
  const fs::path script = folder->Path() / "make.py";
  std::ofstream(script) << "import sys, zipfile\n"
                           "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
                           "for name, day in [('M\\u00fcll.txt', 3), ('Stra\\u00dfe/Gr\\u00f6\\u00dfe.txt', 2),\n"
                           "                  ('\\u65e5\\u672c.txt', 4), ('\\u20acuro.txt', 1),\n"
                           "                  ('Ordner-\\u00e4/File_Id.Diz', 9)]:\n"
                           "    z.writestr(zipfile.ZipInfo(name, (2019, 1, day, 12, 0, 0)), name.encode())\n"
                           "z.close()\n";
  ASSERT_EQ(Run("python3 '" + script.string() + "' '" + zip.string() + "'"), 0);
  scan_.Rules().Verbose = true;
  scan_.IgnoreList = {"FILE_ID.DIZ"};
  EXPECT_EQ(ScanBytes(testkit::ReadBytes(zip)), Packed(2019, 1, 4, 12, 0, 0));
  EXPECT_EQ(scan_.Scan().NewestName, "??.TXT");
  EXPECT_EQ(scan_.Scan().FileCount, 4u);  // the newest, FILE_ID.DIZ, is ignored
  const std::vector<std::string> want = {"M\x9ALL.TXT", "STRA\xE1" "E/GR\x99\xE1" "E.TXT", "??.TXT", "?URO.TXT",
                                         "ORDNER-\x8E/FILE_ID.DIZ"};
  EXPECT_EQ(ListedNames(out), want);

  if (!HaveUnzip()) return;
  const fs::path listing = folder->Path() / "unzip.txt";
  ASSERT_EQ(Run("LC_ALL=C.UTF-8 unzip -l '" + zip.string() + "' > '" + listing.string() + "'"), 0);
  std::ifstream in(listing);
  std::vector<std::string> fromUnzip;
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, 9, "---------") == 0) {
      inside = !inside;
    } else if (inside && line.size() > 30) {
      fromUnzip.push_back(UpperCaseUmlaut(Cp850FromUtf8(line.substr(30))));
    }
  }
  EXPECT_EQ(fromUnzip, want);
}

// Info-ZIP's zip on Linux stores UTF-8 names without marking them.
TEST_F(RealZip, InfoZipUtf8NamesFromLinux) {
  if (!HaveZip()) GTEST_SKIP() << "Info-ZIP zip is not installed";
  MakeTree({{"M\xC3\xBCll.txt", "2019-01-03 12:00:00"},
            {"Stra\xC3\x9F" "e/Gr\xC3\xB6\xC3\x9F" "e.txt", "2019-01-02 12:00:00"},
            {"\xE2\x82\xAC" "uro.txt", "2019-01-01 12:00:00"}});
  ASSERT_EQ(Run("cd '" + dir.string() + "' && LC_ALL=C.UTF-8 TZ=UTC zip -q -r out.zip M* Stra*/* *uro.txt"), 0);
  scan_.Rules().Verbose = true;
  EXPECT_EQ(ScanBytes(testkit::ReadBytes(dir / "out.zip")), Packed(2019, 1, 3, 12, 0, 0));
  EXPECT_EQ(scan_.Scan().NewestName, "M\x9ALL.TXT");
  EXPECT_EQ(ListedNames(out),
            (std::vector<std::string>{"M\x9ALL.TXT", "STRA\xE1" "E/GR\x99\xE1" "E.TXT", "?URO.TXT"}));
}

// Info-ZIP keeps the exact moment (extended timestamp) beside the DOS fields,
// which hold the creator's wall clock: made in New York, read in Berlin.
TEST_F(RealZip, InfoZipFromAnotherZoneIsDatedToTheExactMoment) {
  if (!HaveZip()) GTEST_SKIP() << "Info-ZIP zip is not installed";
  MakeTree({{"noon.txt", "2026-01-15 12:00:00"},
            {"winter.txt", "2026-03-29 00:59:59"},    // the last second of winter time in Berlin
            {"summer.txt", "2026-03-29 01:00:00"},    // summer time begins
            {"autumn.txt", "2026-10-25 01:30:00"}});  // the hour that occurs twice, its second time
  testkit::ScopedZone berlin("CET-1CEST,M3.5.0,M10.5.0/3");
  const struct {
    const char* options;
    const char* file;
    PackedDateTime newest;
  } cases[] = {
      {"", "noon.txt", Packed(2026, 1, 15, 13, 0, 0)},
      {"", "winter.txt", Packed(2026, 3, 29, 1, 59, 58)},
      {"", "summer.txt", Packed(2026, 3, 29, 3, 0, 0)},
      {"", "autumn.txt", Packed(2026, 10, 25, 2, 30, 0)},
      {"", "noon.txt winter.txt summer.txt", Packed(2026, 3, 29, 3, 0, 0)},
      // Without extra fields only New York's wall clock is there.
      {"-X", "noon.txt", Packed(2026, 1, 15, 7, 0, 0)},
  };
  for (const auto& c : cases) {
    fs::remove(dir / "out.zip");
    ASSERT_EQ(Run("cd '" + dir.string() + "' && TZ=EST5EDT,M3.2.0,M11.1.0 zip -q " + c.options + " out.zip " + c.file), 0);
    EXPECT_EQ(ScanBytes(testkit::ReadBytes(dir / "out.zip")), c.newest) << c.options << " " << c.file;
  }
}

TEST_F(RealZip, PythonZipfileOnAnUnseekableStream) {
  EXPECT_EQ(ScanBytes(testkit::ReadBytes(DALVOREN_FIXTURES "/zip/python-unseekable.zip")), Packed(2010, 10, 10, 10, 10, 10));
  EXPECT_EQ(scan_.Scan().NewestName, "SUB\\B.TXT");
  EXPECT_EQ(scan_.Scan().FileCount, 3u);
  EXPECT_FALSE(scan_.Scan().FormatError);
}

// What zipinfo -v printed for one archive, read with the member rules. A
// member's date is its exact time where zipinfo shows one (the extended
// timestamp, printed in UTC; the listings were made and are read in UTC),
// else its DOS field.
struct Listed {
  // 0 stands for no accepted file, the same value ScanZip returns in that case, so the two compare
  // directly.
  PackedDateTime Newest = 0;
  uint32_t Files = 0, Dirs = 0;
};

// "2007 Sep 9 21:45:30" at the start of `text`.
PackedDateTime ZipinfoDate(const std::string& text) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::istringstream when(text);
  unsigned year = 0, day = 0, hour = 0, minute = 0, second = 0, month = 0;
  std::string monthName;
  char colon = 0;
  when >> year >> monthName >> day >> hour >> colon >> minute >> colon >> second;
  for (unsigned m = 0; m < 12; ++m)
    if (monthName == kMonths[m]) month = m + 1;
  return Packed(year, month, day, hour, minute, second);
}

Listed FromZipinfo(const fs::path& listing, const DateWindow& window) {
  Listed result;
  std::ifstream in(listing);
  std::string line;
  PackedDateTime date = 0;
  bool unixDirectory = false, endsInSlash = false;
  while (std::getline(in, line)) {
    if (line.find("Central directory entry #") != std::string::npos) {
      unixDirectory = false;
      std::getline(in, line);  // the underline, a blank line, then the name
      std::getline(in, line);
      std::getline(in, line);
      endsInSlash = !line.empty() && (line.back() == '/' || line.back() == '\\');
      continue;
    }
    if (line.find("file last modified on (DOS date/time):") != std::string::npos) {
      date = ZipinfoDate(line.substr(line.find(':') + 1));
    } else if (line.find("file last modified on (UT extra field modtime):") != std::string::npos &&
               line.size() > 4 && line.compare(line.size() - 4, 4, " UTC") == 0) {
      date = ZipinfoDate(line.substr(line.find(':') + 1));
    } else if (line.find("Unix file attributes (") != std::string::npos) {
      unixDirectory = line.compare(line.find('(') + 1, 2, "04") == 0;
    } else if (line.find("MS-DOS file attributes (") != std::string::npos) {
      const unsigned attr = static_cast<unsigned>(std::stoul(line.substr(line.find('(') + 1), nullptr, 16));
      if (!(window.Lower < date && date <= window.Upper)) continue;
      if ((attr & 0x10) || unixDirectory || endsInSlash) {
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
      "zip/libarchive/test_read_format_zip_zip64a.zip", "zip/libarchive/test_read_format_zip_zip64b.zip",
      // Sizes in zip64 fields, zip64 end records; the last with every field
      // of its end record at 0xFFFF or 0xFFFFFFFF.
      "zip/made-here/infozip-zip64.zip",
      "zip/libarchive/test_read_format_zip_with_invalid_traditional_eocd.zip",
      // Folders by a trailing slash alone, and by the Unix mode alone.
      "zip/libarchive/unzip/test_basic.zip", "zip/libarchive/test_read_format_zip_jar.jar",
  };
  // NTFS times, which zipinfo does not print: 7-Zip's listing gives the
  // newest member, beta.txt, as 2007-09-09 21:45:30 UTC, where the DOS field
  // holds Tokyo's wall time (06:45:30 the next day).
  const std::string fromNtfs = "zip/made-here/7zip-tz-tokyo.zip";
  for (const char* archive : archives) {
    const Listed want = FromZipinfo(corpus / "listings-native" / (std::string(archive) + ".txt"), scan_.Rules().Window);
    EXPECT_EQ(ScanBytes(testkit::ReadBytes(corpus / archive)),
              archive == fromNtfs ? Packed(2007, 9, 9, 21, 45, 30) : want.Newest)
        << archive;
    EXPECT_EQ(scan_.Scan().FileCount, want.Files) << archive;
    EXPECT_EQ(scan_.Scan().DirCount, want.Dirs) << archive;
    EXPECT_FALSE(scan_.Scan().FormatError) << archive;
  }
  // Spot checks that the listing reader itself reads right. Both archives
  // have the newest date from the extended timestamp: New York's DOS field
  // says 17:45:30, and the odd second that the DOS field rounds up to :08 is
  // :07, packed as :06.
  const DateWindow& window = scan_.Rules().Window;
  EXPECT_EQ(FromZipinfo(corpus / "listings-native/zip/made-here/infozip-tz-newyork.zip.txt", window).Newest,
            Packed(2007, 9, 9, 21, 45, 30));
  EXPECT_EQ(FromZipinfo(corpus / "listings-native/zip/made-here/infozip-edge-dates.zip.txt", window).Newest,
            Packed(2001, 2, 3, 4, 5, 6));
  EXPECT_EQ(FromZipinfo(corpus / "listings-native/zip/made-here/infozip-dirs.zip.txt", window).Dirs, 3u);
  // The end of central directory record alone.
  EXPECT_EQ(ScanBytes(testkit::ReadBytes(corpus / "zip/made-here/infozip-empty.zip")), 0);
  EXPECT_EQ(scan_.Scan().FileCount + scan_.Scan().DirCount, 0u);
  EXPECT_FALSE(scan_.Scan().FormatError);
  EXPECT_EQ(out, "");
}

// Names from Windows archivers and from Linux: lsar and 7-Zip list them in
// Unicode, the listing here shows them in 850 (upper-cased, '?' for what 850
// lacks).
TEST_F(RealZip, CorpusUtf8NamesAgreeWithTheListings) {
  const fs::path corpus = DALVOREN_CORPUS;
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
  const struct {
    const char* archive;
    std::vector<std::string> names;
  } cases[] = {
      // WinZip: DOS code page names, each with a Unicode path (0x80 is Ç in 850).
      {"zip/commons-compress/utf8-winzip-test.zip", {"?_FOR_DOLLAR.TXT", "\x99LF\x8ESSER.TXT", "ASCII.TXT"}},
      // 7-Zip: bit 11 only where the DOS code page lacks a character.
      {"zip/commons-compress/utf8-7zip-test.zip", {"ASCII.TXT", "\x99LF\x8ESSER.TXT", "?_FOR_DOLLAR.TXT"}},
      {"zip/libarchive/test_read_format_zip_filename_utf8_jp.zip", {"?\?\?/", "?\?\?/?\?\?.TXT", "?\?\?/?\?.TXT"}},
      // Shift-JIS bytes stored, Hangul in the Unicode path.
      {"zip/sharpcompress/Zip.UnicodePathExtra.zip", {"??????????_WAV.FRQ"}},
  };
  scan_.Rules().Verbose = true;
  for (const auto& c : cases) {
    out.clear();
    ScanBytes(testkit::ReadBytes(corpus / c.archive));
    EXPECT_EQ(ListedNames(out), c.names) << c.archive;
  }
}

// The archive with the id of every extended timestamp and NTFS field in its
// central directory changed to one nobody uses, sizes kept: what the DOS
// fields alone give, as the program dated it before.
Bytes WithoutExactTimes(Bytes bytes) {
  const auto word = [&bytes](size_t at) { return static_cast<size_t>(bytes[at] | bytes[at + 1] << 8); };
  for (size_t at = 0; at + 46 <= bytes.size(); ++at) {
    if (bytes[at] != 'P' || bytes[at + 1] != 'K' || bytes[at + 2] != 1 || bytes[at + 3] != 2) continue;
    size_t field = at + 46 + word(at + 28);
    const size_t end = std::min(bytes.size(), field + word(at + 30));
    while (field + 4 <= end) {
      const size_t id = word(field);
      if (id == 0x5455 || id == 0x000A || id == 0x5855 || id == 0x000D) bytes[field] = bytes[field + 1] = 0xFF;
      field += 4 + word(field + 2);
    }
  }
  return bytes;
}

// Every "Modified" time of a 7-Zip listing, packed (odd seconds down).
std::vector<PackedDateTime> SevenZipTimes(const fs::path& listing) {
  std::ifstream in(listing);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::regex modified(R"(\nModified = (\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d))");
  std::vector<PackedDateTime> times;
  for (std::sregex_iterator m(text.begin(), text.end(), modified), end; m != end; ++m) {
    const auto field = [&m](int i) { return static_cast<unsigned>(std::stoul((*m)[i].str())); };
    times.push_back(Packed(field(1), field(2), field(3), field(4), field(5), field(6)));
  }
  return times;
}

// Every archive of the corpus's zip folder, dated with and without its exact
// times (read and listed in UTC). Where the newest date or name changes, the
// table says so; every other archive is dated as before. The newest date is
// one that 7-Zip's listing shows for a member.
TEST_F(RealZip, CorpusArchivesWhoseNewestDateComesFromTheExactTime) {
  const fs::path corpus = DALVOREN_CORPUS;
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
  struct Changed {
    PackedDateTime Dos;
    std::string DosName;
    PackedDateTime Exact;
    std::string ExactName;
  };
  // Which field gives the exact time (UT: extended timestamp, NTFS: NTFS
  // time, UX: Info-ZIP's old Unix field, PK: PKWARE's Unix field) and the
  // creator's zone as the DOS field shows it (its wall clock less UTC).
  const std::map<std::string, Changed> changed = {
      {"zip/commons-compress/COMPRESS-210_unix_time_zip_test.zip",  // UT -8 h
       {Packed(2013, 1, 8, 11, 31, 52), "COMPRESS-210_UNIX_TIME_ZIP_TEST\\SETTIME.SH",
        Packed(2013, 1, 8, 19, 31, 52), "COMPRESS-210_UNIX_TIME_ZIP_TEST\\SETTIME.SH"}},
      {"zip/commons-compress/FreeBSD.zip",  // UT, the DOS field rounded
       {Packed(2009, 3, 28, 22, 10, 22), "1",
        Packed(2009, 3, 28, 22, 10, 22), "1234"}},
      {"zip/commons-compress/SunOS.zip",  // UT -4 h
       {Packed(2009, 3, 28, 18, 1, 20), "123459",
        Packed(2009, 3, 28, 22, 1, 18), "123459"}},
      {"zip/commons-compress/archive_with_bytes_after_data.zip",  // UT +1 h
       {Packed(2007, 11, 14, 11, 19, 2), "TEST1.XML",
        Packed(2007, 11, 14, 10, 19, 2), "TEST1.XML"}},
      {"zip/commons-compress/archive_with_trailer.zip",  // UT +1 h
       {Packed(2007, 11, 14, 11, 19, 2), "TEST1.XML",
        Packed(2007, 11, 14, 10, 19, 2), "TEST1.XML"}},
      {"zip/commons-compress/bla-stored-dd-nosig.zip",  // UT +1 h
       {Packed(2007, 11, 14, 11, 19, 2), "TEST1.XML",
        Packed(2007, 11, 14, 10, 19, 2), "TEST1.XML"}},
      {"zip/commons-compress/bla-stored-dd.zip",  // UT +1 h
       {Packed(2007, 11, 14, 11, 19, 2), "TEST1.XML",
        Packed(2007, 11, 14, 10, 19, 2), "TEST1.XML"}},
      {"zip/commons-compress/test-winzip.zip",  // NTFS +1 h
       {Packed(2012, 2, 14, 13, 55, 56), "DOC.TXT.GZ",
        Packed(2012, 2, 14, 12, 55, 54), "DOC.TXT.GZ"}},
      {"zip/commons-compress/utf8-winzip-test.zip",  // NTFS +1 h
       {Packed(2009, 2, 7, 16, 28, 18), "ASCII.TXT",
        Packed(2009, 2, 7, 15, 28, 16), "ASCII.TXT"}},
      {"zip/libarchive/test_read_format_zip.zip",  // UT -7 h
       {Packed(2007, 5, 19, 13, 18, 52), "FILE2",
        Packed(2007, 5, 19, 20, 18, 52), "FILE2"}},
      {"zip/libarchive/test_read_format_zip_7075_utf8_paths.zip",  // NTFS +1 h
       {Packed(2014, 11, 6, 7, 54, 2), "FILE 1.TXT",
        Packed(2014, 11, 6, 6, 54, 2), "FILE 1.TXT"}},
      {"zip/libarchive/test_read_format_zip_comment_stored_1.zip",  // UT +9 h
       {Packed(2012, 11, 6, 16, 7, 2), "FILE0",
        Packed(2012, 11, 6, 7, 7, 2), "FILE0"}},
      {"zip/libarchive/test_read_format_zip_comment_stored_2.zip",  // UT +9 h
       {Packed(2012, 11, 7, 19, 32, 36), "FILE0",
        Packed(2012, 11, 7, 10, 32, 36), "FILE0"}},
      {"zip/libarchive/test_read_format_zip_encryption_data.zip",  // NTFS +2 h
       {Packed(2013, 9, 17, 13, 13, 26), "BAR.TXT",
        Packed(2013, 9, 17, 11, 13, 24), "BAR.TXT"}},
      {"zip/libarchive/test_read_format_zip_encryption_partially.zip",  // NTFS +2 h
       {Packed(2013, 9, 17, 13, 13, 26), "BAR.TXT",
        Packed(2013, 9, 17, 11, 13, 24), "BAR.TXT"}},
      {"zip/libarchive/test_read_format_zip_extra_padding.zip",  // UT -8 h
       {Packed(2018, 12, 15, 11, 41, 6), "A",
        Packed(2018, 12, 15, 19, 41, 6), "A"}},
      {"zip/libarchive/test_read_format_zip_filename_utf8_jp.zip",  // UT +9 h
       {Packed(2011, 3, 20, 10, 39, 42), "\?\?\?\\\?\?\?.TXT",
        Packed(2011, 3, 20, 1, 39, 42), "\?\?\?\\\?\?\?.TXT"}},
      {"zip/libarchive/test_read_format_zip_high_compression.zip",  // UT -4 h
       {Packed(2016, 7, 21, 15, 13, 14), "CHAR.BIN",
        Packed(2016, 7, 21, 19, 13, 14), "CHAR.BIN"}},
      {"zip/libarchive/test_read_format_zip_length_at_end.zip",  // UT -7 h
       {Packed(2011, 9, 18, 21, 22, 22), "HELLO.TXT",
        Packed(2011, 9, 19, 4, 22, 22), "HELLO.TXT"}},
      {"zip/libarchive/test_read_format_zip_lzma.zipx",  // NTFS +1 h
       {Packed(2018, 12, 17, 6, 9, 58), "VIMRC",
        Packed(2018, 12, 17, 5, 9, 58), "VIMRC"}},
      {"zip/libarchive/test_read_format_zip_msdos.zip",  // UT -7 h
       {Packed(2016, 4, 2, 18, 39, 30), "DEF\\FOO",
        Packed(2016, 4, 3, 1, 39, 30), "DEF\\FOO"}},
      {"zip/libarchive/test_read_format_zip_nested.zip",  // UT +9 h
       {Packed(2014, 9, 26, 8, 4, 50), "FILE.TXT",
        Packed(2014, 9, 25, 23, 4, 50), "FILE.TXT"}},
      {"zip/libarchive/test_read_format_zip_padded2.zip",  // UT -8 h
       {Packed(2013, 11, 23, 15, 15, 48), "FILE1",
        Packed(2013, 11, 23, 23, 15, 48), "FILE1"}},
      {"zip/libarchive/test_read_format_zip_symlink.zip",  // UT -8 h
       {Packed(2011, 12, 21, 20, 38, 56), "SYMLINK",
        Packed(2011, 12, 22, 4, 38, 56), "SYMLINK"}},
      {"zip/libarchive/test_read_format_zip_traditional_encryption_data.zip",  // UT +9 h
       {Packed(2014, 8, 16, 6, 38, 48), "FOO.TXT",
        Packed(2014, 8, 15, 21, 38, 48), "FOO.TXT"}},
      {"zip/libarchive/test_read_format_zip_ux.zip",  // UT +9 h
       {Packed(2011, 3, 21, 9, 51, 20), "FILE1",
        Packed(2011, 3, 21, 0, 51, 20), "FILE1"}},
      {"zip/libarchive/test_read_format_zip_mac_metadata.zip",  // UX +9 h
       {Packed(2012, 11, 3, 13, 1, 26), "FILE3",
        Packed(2012, 11, 3, 4, 1, 26), "FILE3"}},
      {"zip/libarchive/test_read_format_zip_pkware_unix.zip",  // PK, the DOS field without the time
       {Packed(2011, 3, 21), "FILE1",
        Packed(2011, 3, 21, 0, 51, 20), "FILE1"}},
      {"zip/libarchive/unzip/test_basic.zip",  // UT -4 h; the folder as new is no file
       {Packed(2023, 5, 23, 18, 6, 20), "TEST_BASIC\\CAPS",
        Packed(2023, 5, 23, 22, 6, 20), "TEST_BASIC\\CAPS"}},
      {"zip/libarchive/unzip/test_t_bad.zip",  // UT -4 h; the folder as new is no file
       {Packed(2023, 5, 23, 18, 6, 20), "TEST_BASIC\\CAPS",
        Packed(2023, 5, 23, 22, 6, 20), "TEST_BASIC\\CAPS"}},
      {"zip/made-here/7zip-tz-tokyo.zip",  // NTFS +9 h
       {Packed(2007, 9, 10, 6, 45, 30), "BETA.TXT",
        Packed(2007, 9, 9, 21, 45, 30), "BETA.TXT"}},
      {"zip/made-here/infozip-edge-dates.zip",  // UT, the DOS field rounded
       {Packed(2001, 2, 3, 4, 5, 8), "ODDSEC.TXT",
        Packed(2001, 2, 3, 4, 5, 6), "ODDSEC.TXT"}},
      {"zip/made-here/infozip-tz-newyork.zip",  // UT -4 h
       {Packed(2007, 9, 9, 17, 45, 30), "BETA.TXT",
        Packed(2007, 9, 9, 21, 45, 30), "BETA.TXT"}},
      {"zip/patool/p.zip",  // NTFS +3 h
       {Packed(2010, 2, 19, 8, 48, 58), "T\\T.TXT",
        Packed(2010, 2, 19, 5, 48, 58), "T\\T.TXT"}},
      {"zip/sevenzipextractor/zip-hello.zip",  // NTFS +3 h
       {Packed(2019, 7, 31, 15, 37, 50), "TESTFOLDER\\IMAGE3.JPG",
        Packed(2019, 7, 31, 12, 37, 50), "TESTFOLDER\\IMAGE3.JPG"}},
      {"zip/sevenzipextractor/zip.zip",  // NTFS +3 h
       {Packed(2019, 7, 31, 15, 37, 50), "TESTFOLDER\\IMAGE3.JPG",
        Packed(2019, 7, 31, 12, 37, 50), "TESTFOLDER\\IMAGE3.JPG"}},
      {"zip/sharpcompress/PrePostHeaders.zip",  // NTFS +3 h
       {Packed(2017, 6, 11, 23, 34, 36), "ICREDIBLE_MOCKAPI_VERSION\\EMPTYCLASS.H",
        Packed(2017, 6, 11, 20, 34, 34), "ICREDIBLE_MOCKAPI_VERSION\\EMPTYCLASS.H"}},
      {"zip/sharpcompress/Zip.EntryComment.zip",  // NTFS +2 h
       {Packed(2025, 7, 19, 19, 50, 28), "TEST.TXT",
        Packed(2025, 7, 19, 17, 50, 26), "TEST.TXT"}},
      {"zip/sharpcompress/Zip.LongComment.zip",  // NTFS +13 h
       {Packed(2020, 12, 13, 23, 1, 26), "A TEXT FILE.TXT",
        Packed(2020, 12, 13, 10, 1, 24), "A TEXT FILE.TXT"}},
      {"zip/sharpcompress/Zip.UnicodePathExtra.zip",  // NTFS +9 h
       {Packed(2015, 2, 26, 16, 28, 14), "\?\?\?\?\?\?\?\?\?\?_WAV.FRQ",
        Packed(2015, 2, 26, 7, 28, 14), "\?\?\?\?\?\?\?\?\?\?_WAV.FRQ"}},
      {"zip/sharpcompress/Zip.badlocalextra.zip",  // NTFS -4 h
       {Packed(2019, 5, 13, 10, 5, 36), "FIRST.TXT",
        Packed(2019, 5, 13, 14, 5, 34), "FIRST.TXT"}},
      {"zip/sharpcompress/Zip.none.datadescriptors.zip",  // UT -4 h
       {Packed(2019, 5, 13, 10, 5, 48), "SECOND.TXT",
        Packed(2019, 5, 13, 14, 5, 46), "SECOND.TXT"}},
  };
  std::vector<fs::path> archives;
  for (const auto& entry : fs::recursive_directory_iterator(corpus / "zip"))
    if (entry.is_regular_file()) archives.push_back(entry.path());
  std::sort(archives.begin(), archives.end());
  ASSERT_GT(archives.size(), 80u);
  size_t seen = 0;
  for (const fs::path& archive : archives) {
    const std::string path = fs::relative(archive, corpus).generic_string();
    const Bytes bytes = testkit::ReadBytes(archive);
    const PackedDateTime exact = ScanBytes(bytes);
    const std::string exactName = scan_.Scan().NewestName;
    const PackedDateTime dos = ScanBytes(WithoutExactTimes(bytes));
    const std::string dosName = scan_.Scan().NewestName;
    if (exact != 0) {
      const std::vector<PackedDateTime> shown = SevenZipTimes(corpus / "listings-7z" / (path + ".txt"));
      const bool as7Zip = std::find(shown.begin(), shown.end(), exact) != shown.end();
      EXPECT_TRUE(as7Zip) << path << ": 7-Zip's listing lacks the date";
    }
    const auto it = changed.find(path);
    if (it == changed.end()) {
      EXPECT_TRUE(exact == dos && exactName == dosName)
          << "{\"" << path << "\", {0x" << std::hex << dos << ", \"" << dosName << "\", 0x" << exact << ", \""
          << exactName << "\"}},";
      continue;
    }
    ++seen;
    const Changed& want = it->second;
    EXPECT_EQ(dos, want.Dos) << path;
    EXPECT_EQ(dosName, want.DosName) << path;
    EXPECT_EQ(exact, want.Exact) << path;
    EXPECT_EQ(exactName, want.ExactName) << path;
  }
  EXPECT_EQ(seen, changed.size());
}

// Its zip64 field says it holds both sizes and holds one (the NTFS field
// follows at once): 7-Zip, lsar and zipinfo all fail on it.
TEST_F(RealZip, CorpusZip64ArchiveWhoseFieldLiesIsAFormatError) {
  const fs::path corpus = DALVOREN_CORPUS;
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
  ScanBytes(testkit::ReadBytes(corpus / "zip/sharpcompress/Zip.zip64.compressedonly.zip"));
  EXPECT_TRUE(scan_.Scan().FormatError);
}

}  // namespace
}  // namespace dv
