// 7z archives written by 7-Zip's 7zz and by py7zr at test time (skipped
// without them), re-packed by the test kit where 7zz cannot write the case,
// the committed fixtures, and the corpus's 7z archives (one behind a
// program); each checked against 7zz's listing (`7zz l -slt`) in UTC.
#include "formats/sevenzip_scanner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "formats/format_table.h"
#include "formats/member_steps.h"
#include "support/codepage.h"
#include "support/crc32.h"
#include "support/platform.h"
#include "support/text.h"
#include "testkit/files.h"
#include "testkit/memory_byte_file.h"
#include "testkit/sevenzip_builder.h"
#include "testkit/test_scan.h"
#include "testkit/zip_builder.h"

namespace dv {
namespace {

namespace fs = std::filesystem;
using testkit::Bytes;
using testkit::HeaderCoding;
using testkit::Packed;

bool Have7zz() { return std::system("7zz i >/dev/null 2>&1") == 0; }

// One member as 7zz lists it.
struct Listed {
  std::string Path;  // UTF-8
  bool Folder = false;
  bool HasTime = false;
  PackedDateTime Date = 0;
};

// The members of a `7zz l -slt` listing, in archive order; `offset` where
// the archive begins in the file.
std::vector<Listed> ParseListing(std::istream& in, int64_t* offset = nullptr) {
  std::vector<Listed> members;
  std::string line;
  bool inMembers = false;
  while (std::getline(in, line)) {
    if (line == "----------") {
      inMembers = true;
      continue;
    }
    if (!inMembers) {
      if (offset != nullptr && line.rfind("Offset = ", 0) == 0) *offset = std::stoll(line.substr(9));
      continue;
    }
    if (line.rfind("Path = ", 0) == 0) {
      members.emplace_back();
      members.back().Path = line.substr(7);
    } else if (members.empty()) {
      continue;
    } else if (line == "Folder = +" || line.rfind("Attributes = D", 0) == 0) {
      members.back().Folder = true;
    } else if (line.rfind("Modified = ", 0) == 0 && line.size() >= 30) {
      // 2021-03-28 03:00:00.0000000, local
      const std::string t = line.substr(11);
      members.back().HasTime = true;
      members.back().Date = Packed(std::stoi(t.substr(0, 4)), std::stoi(t.substr(5, 2)), std::stoi(t.substr(8, 2)),
                                   std::stoi(t.substr(11, 2)), std::stoi(t.substr(14, 2)), std::stoi(t.substr(17, 2)));
    }
  }
  return members;
}

// `7zz l -slt` of the archive, run in `zone`.
std::vector<Listed> ListWith7zz(const fs::path& archive, const std::string& zone) {
  const fs::path text = archive.string() + ".slt";
  const std::string command =
      "TZ=" + zone + " 7zz l -slt '" + archive.string() + "' >'" + text.string() + "' 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(text);
  return ParseListing(in);
}

bool HavePy7zr() { return std::system("/usr/bin/py7zr --help >/dev/null 2>&1") == 0; }

class SevenZip : public ::testing::Test {
 protected:
  void SetUp() override {
    scan_.Rules().Window.Upper = Packed(2043, 12, 31, 23, 59, 58);
    CaptureOutput(&out);
  }
  void TearDown() override { CaptureOutput(nullptr); }

  PackedDateTime ScanBytes(const Bytes& bytes, int64_t start = 0) {
    scan_.NextFile();
    out.clear();
    MemoryByteFile file(bytes.data(), bytes.size());
    return ScanSevenZip(file, scan_.Ctx, start, static_cast<int64_t>(bytes.size()));
  }

  // A tree below the folder: a name ending in '/' is a folder, one holding
  // "empty" an empty file; each dated (UTC) as given, folders last.
  void MakeTree(const std::vector<std::pair<std::string, std::string>>& entries) {
    tree = folder.Path() / "tree";
    fs::create_directories(tree);
    for (const auto& [name, when] : entries) {
      const fs::path p = tree / name;
      if (name.back() == '/') {
        fs::create_directories(p);
      } else {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << (name.find("empty") != std::string::npos ? "" : name + " contents\n");
      }
    }
    // All dates set by one program: thousands of touch runs take seconds.
    const fs::path list = folder.Path() / "dates.txt";
    {
      std::ofstream dates(list);
      for (int pass = 0; pass < 2; ++pass)
        for (const auto& [name, when] : entries)
          if ((name.back() == '/') == (pass == 1)) dates << when << '\t' << (tree / name).string() << '\n';
    }
    const std::string command =
        "python3 -c 'import calendar, os, sys, time\n"
        "for line in open(sys.argv[1], encoding=\"utf-8\"):\n"
        "    when, path = line.rstrip(\"\\n\").split(\"\\t\")\n"
        "    t = calendar.timegm(time.strptime(when, \"%Y-%m-%d %H:%M:%S\"))\n"
        "    os.utime(path, (t, t))' '" + list.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  // 7zz's archive of the whole tree; with `switches` "py7zr", py7zr's.
  fs::path Make7z(const std::string& name, const std::string& switches) {
    const fs::path archive = folder.Path() / name;
    fs::remove(archive);
    const std::string command =
        "cd '" + tree.string() + "' && " +
        (switches == "py7zr" ? "TZ=UTC /usr/bin/py7zr c '" + archive.string() + "' *"
                             : "7zz a -bso0 -bsp0 " + switches + " '" + archive.string() + "' .") +
        " >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return archive;
  }

  // The scan's findings set against what the listing says they must be:
  // the counts, the newest file and its name, and the verbose lines.
  void ExpectAsListed(const Bytes& bytes, const std::vector<Listed>& listed, const std::string& what) {
    ExpectAsListedFrom(bytes, 0, listed, what);
  }
  void ExpectAsListedFrom(const Bytes& bytes, int64_t start, const std::vector<Listed>& listed,
                          const std::string& what) {
    uint32_t files = 0, dirs = 0;
    PackedDateTime newest = 0;
    std::string newestName, lines;
    for (const Listed& m : listed) {
      const std::string name = Cp850FromUtf8(m.Path);
      if (!m.HasTime) {
        lines += UpperCaseUmlaut(name) + "\r\n";
        continue;
      }
      if (!IsPlausibleDate(scan_.Ctx, m.Date)) continue;
      lines += PadUpper(name, 30) + " " + FormatDateTime(m.Date) + "\r\n";
      if (m.Folder) {
        ++dirs;
        continue;
      }
      ++files;
      if (m.Date > newest) {
        newest = m.Date;
        newestName = NormalName(name);
      }
    }
    scan_.Rules().Verbose = true;
    EXPECT_EQ(ScanBytes(bytes, start), newest) << what;
    EXPECT_FALSE(scan_.Scan().FormatError) << what;
    EXPECT_EQ(scan_.Scan().FileCount, files) << what;
    EXPECT_EQ(scan_.Scan().DirCount, dirs) << what;
    if (files > 0) {
      EXPECT_EQ(scan_.Scan().NewestName, newestName) << what;
    }
    EXPECT_EQ(out, lines) << what;
    // Without the listing the result is the same.
    scan_.Rules().Verbose = false;
    EXPECT_EQ(ScanBytes(bytes, start), newest) << what;
    EXPECT_EQ(out, "") << what;
  }

  testkit::TestScan scan_;
  std::string out;
  testkit::TempFolder folder;
  fs::path tree;

 private:
  testkit::ScopedZone zone_{"UTC"};
};

// Folders, empty files and an empty folder, names beyond ASCII (one outside
// 850, one beyond the 16-bit plane), an empty file the newest member.
const std::vector<std::pair<std::string, std::string>> kTree = {
    {"a.txt", "2020-03-29 01:30:00"},
    {"docs/", "2024-02-02 02:02:02"},
    {"docs/b.txt", "2021-07-01 12:00:01"},
    {"docs/empty dir/", "2019-01-01 00:00:00"},
    {"notes empty.txt", "2023-05-05 05:05:05"},
    {"gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC.txt", "2018-08-08 08:08:08"},
    {"\xF0\x9F\x98\x80 smile.txt", "2017-07-07 07:07:07"},
    {"old.txt", "1979-12-31 23:59:59"},
};

TEST_F(SevenZip, ArchivesOf7zzAndTheirHeadersRepackedAgreeWithItsListing) {
  if (!Have7zz()) GTEST_SKIP() << "7zz is not installed";
  MakeTree(kTree);
  struct Case {
    const char* switches;
    std::optional<HeaderCoding> repacked;  // the plain header packed anew by the kit
  } cases[] = {
      {"", std::nullopt},                        // LZMA header, solid LZMA2 data
      {"-mhc=off", std::nullopt},                // plain header
      {"-ms=off -mx=9", std::nullopt},           // not solid
      {"-m0=copy", std::nullopt},                // stored data, LZMA header
      {"-m0=lzma -mtc=on -mta=on", std::nullopt},  // more times, which are passed over
      {"-mhc=off", HeaderCoding::Lzma2},         // as py7zr writes it
      {"-mhc=off", HeaderCoding::Lzma},          // LZMA with an end mark
      {"py7zr", std::nullopt},                   // another writer, an LZMA2 header without CRC
  };
  for (const Case& c : cases) {
    if (std::string(c.switches) == "py7zr" && !HavePy7zr()) continue;
    const fs::path archive = Make7z("out.7z", c.switches);
    const std::vector<Listed> listed = ListWith7zz(archive, "UTC");
    ASSERT_EQ(listed.size(), kTree.size()) << c.switches;
    Bytes bytes = testkit::ReadBytes(archive);
    if (c.repacked) {
      testkit::SevenZipParts parts;
      ASSERT_TRUE(testkit::SplitSevenZip(bytes, parts));
      bytes = testkit::JoinSevenZip(parts, *c.repacked);
      const fs::path again = folder.Path() / "again.7z";
      std::ofstream(again, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                   static_cast<std::streamsize>(bytes.size()));
      // 7zz reads the kit's header as its own.
      ASSERT_EQ(ListWith7zz(again, "UTC").size(), listed.size());
    }
    ExpectAsListed(bytes, listed, c.switches);
  }
}

TEST_F(SevenZip, ThreeThousandMembersAndAFolderAreCounted) {
  if (!Have7zz()) GTEST_SKIP() << "7zz is not installed";
  std::vector<std::pair<std::string, std::string>> entries = {{"d/", "2001-01-01 00:00:00"}};
  for (int i = 0; i < 3000; ++i) {
    char when[32];
    std::snprintf(when, sizeof when, "20%02d-%02d-%02d 10:00:00", 1 + i % 20, 1 + i % 12, 1 + i % 28);
    entries.emplace_back("d/member" + std::to_string(i) + ".txt", when);
  }
  entries.emplace_back("d/member1234.txt", "2022-12-31 23:59:58");
  MakeTree(entries);
  // Either header is far larger than the scan's buffer.
  for (const char* switches : {"", "-mhc=off"}) {
    const fs::path archive = Make7z("many.7z", switches);
    const std::vector<Listed> listed = ListWith7zz(archive, "UTC");
    ASSERT_EQ(listed.size(), 3001u);
    ExpectAsListed(testkit::ReadBytes(archive), listed, switches);
    EXPECT_EQ(scan_.Scan().FileCount, 3000u);
    EXPECT_EQ(scan_.Scan().NewestName, "D\\MEMBER1234.TXT");
  }
}

// The exact moments 7z keeps are shown in the zone of the run, by the
// zone's rules for that moment: both sides of both changes of summer time,
// and a moment past 2038. (7zz shows every moment with the offset in force
// now, as Windows does, so its listing is asked in UTC only.)
TEST_F(SevenZip, TimesAcrossSummerTimeAndPast2038) {
  if (!Have7zz()) GTEST_SKIP() << "7zz is not installed";
  struct Moment {
    const char* name;
    const char* utc;
    PackedDateTime berlin;
  } moments[] = {
      {"spring-before.txt", "2021-03-28 00:59:58", Packed(2021, 3, 28, 1, 59, 58)},
      {"spring-after.txt", "2021-03-28 01:00:00", Packed(2021, 3, 28, 3, 0, 0)},
      {"autumn-first.txt", "2021-10-31 00:30:00", Packed(2021, 10, 31, 2, 30, 0)},
      {"autumn-second.txt", "2021-10-31 01:30:00", Packed(2021, 10, 31, 2, 30, 0)},
      {"future.txt", "2040-06-01 12:00:00", Packed(2040, 6, 1, 14, 0, 0)},
  };
  std::vector<std::pair<std::string, std::string>> entries;
  for (const Moment& m : moments) entries.emplace_back(m.name, m.utc);
  MakeTree(entries);
  for (const char* switches : {"", "-mhc=off"}) {
    const fs::path archive = Make7z("times.7z", switches);
    const std::vector<Listed> listed = ListWith7zz(archive, "UTC");
    ExpectAsListed(testkit::ReadBytes(archive), listed, switches);  // in UTC
    testkit::ScopedZone berlin("Europe/Berlin");
    std::string lines;
    for (const Listed& l : listed) {
      for (const Moment& m : moments)
        if (l.Path == m.name) lines += PadUpper(m.name, 30) + " " + FormatDateTime(m.berlin) + "\r\n";
    }
    scan_.Rules().Verbose = true;
    EXPECT_EQ(ScanBytes(testkit::ReadBytes(archive)), Packed(2040, 6, 1, 14, 0, 0)) << switches;
    EXPECT_EQ(out, lines) << switches;
    EXPECT_EQ(scan_.Scan().NewestName, "FUTURE.TXT");
    // Within a window that ends now, the moment past 2038 does not count.
    scan_.Rules().Window.Upper = Packed(2030, 1, 1);
    scan_.Rules().Verbose = false;
    EXPECT_EQ(ScanBytes(testkit::ReadBytes(archive)), Packed(2021, 10, 31, 2, 30, 0));
    EXPECT_EQ(scan_.Scan().FileCount, 4u);
    EXPECT_EQ(scan_.Scan().NewestName, "AUTUMN-FIRST.TXT");
    scan_.Rules().Window.Upper = Packed(2043, 12, 31, 23, 59, 58);
  }
}

// Without modification times (-mtm=off) the members are listed without a
// date and none counts; an archive of nothing has no member and no fault.
TEST_F(SevenZip, MembersWithoutTimesAreListedUndatedAndDoNotCount) {
  if (!Have7zz()) GTEST_SKIP() << "7zz is not installed";
  MakeTree({{"x.txt", "2020-01-01 00:00:00"}, {"sub/", "2020-01-01 00:00:00"}});
  const fs::path archive = Make7z("untimed.7z", "-mtm=off");
  const std::vector<Listed> listed = ListWith7zz(archive, "UTC");
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_FALSE(listed[0].HasTime);
  ExpectAsListed(testkit::ReadBytes(archive), listed, "-mtm=off");
  EXPECT_EQ(scan_.Scan().FileCount + scan_.Scan().DirCount, 0u);

  Bytes empty(32, 0);
  const char signature[] = "7z\xBC\xAF\x27\x1C";
  std::copy(signature, signature + 6, empty.begin());
  testkit::SetSevenZipCrcs(empty);
  EXPECT_EQ(ScanBytes(empty), 0);
  EXPECT_FALSE(scan_.Scan().FormatError);
  EXPECT_EQ(out, "");
}

// The committed fixtures, readable where 7zz is not (the Windows build).
TEST_F(SevenZip, FixturesInEveryHeaderCoding) {
  const fs::path dir = fs::path(DALVOREN_FIXTURES) / "7z";
  for (const char* name : {"lzma-header.7z", "plain-header.7z"}) {
    const Bytes bytes = testkit::ReadBytes(dir / name);
    ASSERT_FALSE(bytes.empty()) << name;
    EXPECT_EQ(ScanBytes(bytes), Packed(2021, 7, 1, 12, 0, 0)) << name;
    EXPECT_EQ(scan_.Scan().FileCount, 4u) << name;
    EXPECT_EQ(scan_.Scan().DirCount, 2u) << name;
    EXPECT_EQ(scan_.Scan().NewestName, "SUB\\B.TXT") << name;
  }
  testkit::SevenZipParts parts;
  ASSERT_TRUE(testkit::SplitSevenZip(testkit::ReadBytes(dir / "plain-header.7z"), parts));
  for (HeaderCoding coding : {HeaderCoding::Lzma, HeaderCoding::Lzma2}) {
    EXPECT_EQ(ScanBytes(testkit::JoinSevenZip(parts, coding)), Packed(2021, 7, 1, 12, 0, 0));
    EXPECT_EQ(scan_.Scan().FileCount, 4u);
  }
}

// The files' properties as the scanner weighs them, in a header built byte
// by byte: anti items are passed over, a Unix directory mode counts only with
// the bit that announces it, an empty stream that is no empty file is a
// directory, and a member without a time is listed by its name alone.
TEST_F(SevenZip, PropertiesDecideWhatAMemberIs) {
  struct Member {
    const char* name;
    bool emptyFile;    // every member has an empty stream
    bool anti;
    bool timed;
    uint32_t attributes;
    bool listed, directory, file;
  } members[] = {
      {"anti.txt", true, true, true, 0x20, false, false, false},
      {"unix-dir", true, false, true, 0x41ED8020, true, true, false},
      {"win-dir", false, false, true, 0x10, true, true, false},
      {"no-type-bit", true, false, true, 0x41ED0020, true, false, true},  // mode bits without 0x8000
      {"untimed.txt", true, false, false, 0x20, true, false, false},
      {"file.txt", true, false, true, 0x20, true, false, true},
  };
  const size_t n = sizeof members / sizeof members[0];
  auto bits = [&](auto pick) {
    Bytes b((n + 7) / 8, 0);
    for (size_t i = 0; i < n; ++i)
      if (pick(members[i])) b[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    return b;
  };
  auto property = [](Bytes& into, uint8_t id, const Bytes& body) {
    into.push_back(id);
    const Bytes size = testkit::SevenZipNumber(body.size());
    into.insert(into.end(), size.begin(), size.end());
    into.insert(into.end(), body.begin(), body.end());
  };
  Bytes names = {0}, times = {0}, attributes = {1, 0};
  const Bytes timedBits = bits([](const Member& m) { return m.timed; });
  times.insert(times.end(), timedBits.begin(), timedBits.end());
  times.push_back(0);
  uint64_t ticks = 132000000000000000u;  // 2019-04-18 UTC, one day later each
  for (const Member& m : members) {
    for (const char* c = m.name; *c; ++c) names.insert(names.end(), {static_cast<uint8_t>(*c), 0});
    names.insert(names.end(), {0, 0});
    if (m.timed)
      for (int i = 0; i < 8; ++i) times.push_back(static_cast<uint8_t>(ticks >> (8 * i)));
    ticks += 864000000000u;
    for (int i = 0; i < 4; ++i) attributes.push_back(static_cast<uint8_t>(m.attributes >> (8 * i)));
  }
  testkit::SevenZipParts parts;
  parts.Header = {0x01, 0x05, static_cast<uint8_t>(n)};
  property(parts.Header, 0x0E, bits([](const Member&) { return true; }));
  property(parts.Header, 0x0F, bits([](const Member& m) { return m.emptyFile; }));
  property(parts.Header, 0x10, bits([](const Member& m) { return m.anti; }));
  property(parts.Header, 0x19, Bytes(3, 0));  // padding, passed over
  property(parts.Header, 0x11, names);
  property(parts.Header, 0x14, times);
  property(parts.Header, 0x15, attributes);
  parts.Header.insert(parts.Header.end(), {0x00, 0x00});

  std::string lines;
  uint32_t files = 0, dirs = 0;
  PackedDateTime newest = 0;
  ticks = 132000000000000000u;
  for (const Member& m : members) {
    const PackedDateTime date = PackedFromUnixTime(static_cast<int64_t>(ticks / 10000000) - 11644473600);
    ticks += 864000000000u;
    if (!m.listed) continue;
    lines += m.timed ? PadUpper(m.name, 30) + " " + FormatDateTime(date) + "\r\n" : UpperCaseUmlaut(m.name) + "\r\n";
    dirs += m.directory;
    files += m.file;
    if (m.file) newest = date;
  }
  for (HeaderCoding coding : {HeaderCoding::Plain, HeaderCoding::Lzma2}) {
    scan_.Rules().Verbose = true;
    EXPECT_EQ(ScanBytes(testkit::JoinSevenZip(parts, coding)), newest);
    EXPECT_FALSE(scan_.Scan().FormatError);
    EXPECT_EQ(scan_.Scan().FileCount, files);
    EXPECT_EQ(scan_.Scan().DirCount, dirs);
    EXPECT_EQ(scan_.Scan().NewestName, "FILE.TXT");
    EXPECT_EQ(out, lines);
  }
  // One file more than there are names: damage.
  testkit::SevenZipParts broken = parts;
  broken.Header[2] = static_cast<uint8_t>(n + 1);
  EXPECT_EQ(ScanBytes(testkit::JoinSevenZip(broken, HeaderCoding::Plain)), 0);
  EXPECT_EQ(out, "7Z : Header defekt\r\n");
}

// What cannot be read: one line, a format error, nothing counted; a size
// the file claims is never allocated.
TEST_F(SevenZip, DamagedAndUnreadableHeadersGiveOneLineAndAFormatError) {
  const fs::path dir = fs::path(DALVOREN_FIXTURES) / "7z";
  const Bytes packed = testkit::ReadBytes(dir / "lzma-header.7z");
  testkit::SevenZipParts parts;
  ASSERT_TRUE(testkit::SplitSevenZip(testkit::ReadBytes(dir / "plain-header.7z"), parts));
  const testkit::HeaderCoder deflate{{0x04, 0x01, 0x08}, {}};
  const testkit::HeaderCoder bcj{{0x03, 0x03, 0x01, 0x03}, {}};

  auto flipped = [](Bytes b, size_t at) {
    b[at] ^= 0x40;
    return b;
  };
  Bytes cut(packed.begin(), packed.end() - 5);
  Bytes farOffset = packed;
  farOffset[19] = 0x01;  // the next header 2^56 bytes on
  testkit::SetSevenZipCrcs(farOffset);
  Bytes shortHeader = parts.Packed;  // the header's last end mark missing
  Bytes brokenNames = testkit::JoinSevenZip(parts, HeaderCoding::Plain);
  {
    testkit::SevenZipParts shorter = parts;
    shorter.Header.pop_back();
    shortHeader = testkit::JoinSevenZip(shorter, HeaderCoding::Plain);
  }
  Bytes newerVersion = packed;
  newerVersion[6] = 1;
  testkit::SetSevenZipCrcs(newerVersion);

  struct Case {
    const char* what;
    Bytes bytes;
    std::string line;
  } cases[] = {
      {"start header CRC", flipped(packed, 9), "7Z : Start-Header CRC falsch"},
      {"next header CRC", flipped(packed, packed.size() - 3), "7Z : Header CRC falsch"},
      {"cut file", cut, "7Z : Header au\xE1" "erhalb der Datei"},
      {"next header far off", farOffset, "7Z : Header au\xE1" "erhalb der Datei"},
      {"version 1", newerVersion, "7Z : Version nicht unterst\x81tzt : 1"},
      {"huge unpacked size",
       testkit::JoinSevenZipEncoded(parts, HeaderCoding::Lzma2, std::nullopt, uint64_t{1} << 40),
       "7Z : Header zu gro\xE1 : 1099511627776"},
      {"unpacked size under the cap, far beyond the data",
       testkit::JoinSevenZipEncoded(parts, HeaderCoding::Lzma2, std::nullopt, uint64_t{200} << 20),
       "7Z : Header defekt"},
      {"unpacked CRC", testkit::JoinSevenZipEncoded(parts, HeaderCoding::Lzma, std::nullopt, std::nullopt, true, 1234),
       "7Z : Header CRC falsch"},
      {"Deflate", testkit::JoinSevenZipEncoded(parts, HeaderCoding::Lzma, deflate, std::nullopt),
       "7Z : Header-Methode nicht unterst\x81tzt : 040108"},
      {"BCJ", testkit::JoinSevenZipEncoded(parts, HeaderCoding::Lzma, bcj, std::nullopt),
       "7Z : Header-Methode nicht unterst\x81tzt : 03030103"},
      {"header cut short", shortHeader, "7Z : Header defekt"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScanBytes(c.bytes), 0) << c.what;
    EXPECT_TRUE(scan_.Scan().FormatError) << c.what;
    EXPECT_EQ(scan_.Scan().FileCount, 0u) << c.what;
    EXPECT_EQ(out, c.line + "\r\n") << c.what;
  }
}

// A read that fails is named as the other scanners name it, and is no
// format error: the file may be fine.
TEST_F(SevenZip, ReadErrorIsNamedWithItsPosition) {
  const Bytes bytes = testkit::ReadBytes(fs::path(DALVOREN_FIXTURES) / "7z" / "lzma-header.7z");
  MemoryByteFile file(bytes.data(), bytes.size());
  const int64_t header = 32 + static_cast<int64_t>(bytes[12]);  // the next header's offset fits a byte here
  file.FailReadsFrom(header, 5);
  EXPECT_EQ(ScanSevenZip(file, scan_.Ctx, 0, static_cast<int64_t>(bytes.size())), 0);
  EXPECT_FALSE(scan_.Scan().FormatError);
  EXPECT_EQ(out, "Error during Read Pos : " + std::to_string(header) + " IO : 5\r\n");
}

TEST_F(SevenZip, EncryptedHeaderIsOneLineAndAFormatError) {
  if (!Have7zz()) GTEST_SKIP() << "7zz is not installed";
  MakeTree({{"secret.txt", "2020-01-01 00:00:00"}});
  EXPECT_EQ(ScanBytes(testkit::ReadBytes(Make7z("aes.7z", "-mhe=on -psecret"))), 0);
  EXPECT_TRUE(scan_.Scan().FormatError);
  EXPECT_EQ(out, "7Z : Header verschl\x81sselt\r\n");
  // Encrypted data under a plain header is no obstacle: only names and times are read.
  EXPECT_EQ(ScanBytes(testkit::ReadBytes(Make7z("aes-data.7z", "-psecret"))), Packed(2020, 1, 1));
  EXPECT_FALSE(scan_.Scan().FormatError);
}

// Where a 7z archive begins: the signature and a start header whose CRC
// matches, in bytes and in a file.
TEST_F(SevenZip, StartIsKnownByItsSignatureAndCrc) {
  const Bytes archive = testkit::ReadBytes(fs::path(DALVOREN_FIXTURES) / "7z" / "lzma-header.7z");
  EXPECT_TRUE(IsSevenZipStart(archive.data(), archive.size()));
  EXPECT_FALSE(IsSevenZipStart(archive.data(), 31));
  Bytes changed = archive;
  changed[20] ^= 1;
  EXPECT_FALSE(IsSevenZipStart(changed.data(), changed.size()));
  Bytes behind(100, 'x');
  behind.insert(behind.end(), archive.begin(), archive.end());
  MemoryByteFile file(behind.data(), behind.size());
  EXPECT_FALSE(SevenZipStartsAt(file, 0));
  EXPECT_TRUE(SevenZipStartsAt(file, 100));
  EXPECT_FALSE(SevenZipStartsAt(file, static_cast<int64_t>(behind.size()) - 10));
  const ArchiveFormat* format = nullptr;
  ASSERT_EQ(ClaimBySignature(archive.data(), static_cast<int32_t>(archive.size()), format), Claim::Matched);
  EXPECT_STREQ(format->Tag, "7Z");

}

// Every 7z archive of the corpus (the listings say which: "Type = 7z"), also
// behind a program, found where 7zz found it and read as it lists it (the
// listings were made in UTC).
TEST_F(SevenZip, CorpusArchivesAgreeWithTheirListings) {
  const fs::path corpus = fs::path(DALVOREN_CORPUS);
  if (!fs::is_directory(corpus / "listings-7z")) GTEST_SKIP() << "no corpus";
  int archives = 0;
  for (const auto& entry : fs::recursive_directory_iterator(corpus / "listings-7z")) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.find("\nType = 7z\n") == std::string::npos) continue;
    std::istringstream listing(text);
    int64_t offset = 0;
    const std::vector<Listed> listed = ParseListing(listing, &offset);
    std::string relative = fs::relative(entry.path(), corpus / "listings-7z").string();
    relative.erase(relative.size() - 4);  // ".txt"
    const Bytes bytes = testkit::ReadBytes(corpus / relative);
    size_t at = 0;
    while (at < bytes.size() && !IsSevenZipStart(bytes.data() + at, bytes.size() - at)) ++at;
    EXPECT_EQ(static_cast<int64_t>(at), offset) << relative;
    ExpectAsListedFrom(bytes, static_cast<int64_t>(at), listed, relative);
    ++archives;
  }
  EXPECT_GT(archives, 0);
}

}  // namespace
}  // namespace dv
