#include "formats/arc_scanner.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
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

namespace fs = std::filesystem;
using testkit::ArcBuilder;
using testkit::Bytes;
using testkit::Packed;

class ArcScan : public ::testing::Test {
 protected:
  void SetUp() override {
    scan_.Rules().Window.Upper = Packed(2026, 12, 22, 12);
    CaptureOutput(&out_);
  }
  void TearDown() override { CaptureOutput(nullptr); }

  PackedDateTime Run(const Bytes& bytes, bool verbose = false) {
    scan_.NextFile();
    out_.clear();
    scan_.Rules().Verbose = verbose;
    MemoryByteFile file(bytes.data(), bytes.size());
    return ScanArc(file, scan_.Ctx, 0, static_cast<int64_t>(bytes.size()));
  }

  // The member lines a lister's entries would give.
  static std::string LinesOf(const std::vector<testkit::ListedEntry>& entries) {
    std::string lines;
    for (const testkit::ListedEntry& e : entries) {
      unsigned y, mo, d, h, mi, s;
      if (std::sscanf(e.Date.c_str(), "%u-%u-%u %u:%u:%u", &y, &mo, &d, &h, &mi, &s) != 6) return "bad date " + e.Date;
      lines += PadUpper(e.Name, 30) + " " + FormatDateTime(Packed(y, mo, d, h, mi, s)) + "\r\n";
    }
    return lines;
  }

  testkit::TestScan scan_;
  std::string out_;

 private:
  testkit::ScopedZone zone_{"UTC"};
};

std::string Quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// Archives made by Debian's arc with every method it offers: stored,
// packed, squeezed, crunched (its choice by content) and squashed (`q`).
// The scan lists what lsar lists, names as nomarch shows them, each
// archive claimed by its first header, and every cut copy is damage.
TEST_F(ArcScan, ArchivesMadeByArcReadAsTheListersReadThem) {
  if (!testkit::HaveTool("arc") || !testkit::HaveTool("nomarch") || !testkit::HaveTool("lsar"))
    GTEST_SKIP() << "arc, nomarch and lsar are needed";
  testkit::TempFolder dir;
  std::mt19937 random(7);
  std::string runs(50, 'a'), noise, base64ish, text;
  runs += "xyz";
  for (int i = 0; i < 3000; ++i) noise += static_cast<char>(random() & 0xFF);
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 5000; ++i) base64ish += alphabet[random() % 64];
  for (int i = 0; i < 200; ++i) text += "the quick brown fox jumps over the lazy dog\n";
  const struct {
    const char* name;
    const std::string& content;
    const char* when;
  } files[] = {
      {"runs.txt", runs, "2001-02-03 04:05:06"},
      {"noise.bin", noise, "1999-12-31 23:59:58"},
      {"sq.txt", base64ish, "2010-06-07 08:09:10"},
      {"text.txt", text, "2002-03-04 05:06:08"},
  };
  std::string names;
  for (const auto& f : files) {
    dir.Write(f.name, f.content);
    ASSERT_EQ(std::system(("TZ=UTC touch -d '" + std::string(f.when) + "' " + Quoted(dir.Path() / f.name)).c_str()), 0);
    names += std::string(" ") + f.name;
  }
  const std::string cd = "cd " + Quoted(dir.Path()) + " && TZ=UTC arc ";
  ASSERT_EQ(std::system((cd + "a t.arc" + names + " >/dev/null").c_str()), 0);
  ASSERT_EQ(std::system((cd + "aq q.arc text.txt runs.txt >/dev/null").c_str()), 0);
  std::set<std::string> methods;
  for (const char* archive : {"t.arc", "q.arc"}) {
    const fs::path path = dir.Path() / archive;
    bool ok = false;
    const std::string nomarch = testkit::RunForOutput("nomarch -lv " + Quoted(path), ok);
    ASSERT_TRUE(ok) << archive;
    std::istringstream lines(nomarch);
    std::vector<std::string> nomarchNames;
    for (std::string line; std::getline(lines, line);) {
      nomarchNames.push_back(line.substr(0, line.find_first_of(" \t")));
      const size_t open = line.find('('), close = line.find(')');
      if (open != std::string::npos && close != std::string::npos) methods.insert(line.substr(open + 1, close - open - 1));
    }
    const std::vector<testkit::ListedEntry> listed = testkit::LsarEntries(path, ok);
    ASSERT_TRUE(ok) << archive;
    ASSERT_EQ(listed.size(), nomarchNames.size()) << archive;
    for (size_t i = 0; i < listed.size(); ++i) EXPECT_EQ(listed[i].Name, nomarchNames[i]) << archive;

    const Bytes bytes = testkit::ReadBytes(path);
    PackedDateTime newest = 0;
    for (const testkit::ListedEntry& e : listed) {
      unsigned y, mo, d, h, mi, s;
      ASSERT_EQ(std::sscanf(e.Date.c_str(), "%u-%u-%u %u:%u:%u", &y, &mo, &d, &h, &mi, &s), 6);
      newest = std::max(newest, Packed(y, mo, d, h, mi, s));
    }
    EXPECT_EQ(Run(bytes, true), newest) << archive;
    EXPECT_EQ(out_, LinesOf(listed)) << archive;
    EXPECT_EQ(scan_.Scan().FileCount, listed.size()) << archive;
    EXPECT_FALSE(scan_.Scan().FormatError) << archive;
    const ArchiveFormat* format = nullptr;
    ASSERT_EQ(ClaimBySignature(bytes.data(), static_cast<int32_t>(std::min<size_t>(bytes.size(), 8192)), format),
              Claim::Matched)
        << archive;
    EXPECT_STREQ(format->Tag, "ARC");
    for (size_t size = 0; size < bytes.size(); ++size) {
      Run(Bytes(bytes.begin(), bytes.begin() + static_cast<long>(size)));
      EXPECT_TRUE(scan_.Scan().FormatError) << archive << " cut to " << size;
    }
    testkit::ForEachDamagedCopy(bytes, 1985, 2000, [this](const Bytes& b) { Run(b, true); });
  }
  for (const char* method : {"Stored", "Packed", "Squeezed", "Crunched", "Squashed"})
    EXPECT_EQ(methods.count(method), 1u) << method << " not among " << methods.size() << " methods made";
}

// ARC 6 folders and long names, PAK's paths behind the end mark: the
// names a lister gives them, the folders counted as directories.
ArcBuilder Additions(bool longName = true) {
  ArcBuilder b;
  b.Member("TOP.TXT", Packed(2001, 1, 1, 10, 0, 0));
  b.Folder("DOCS", Packed(2011, 1, 1));  // a folder's date never decides
  b.Member("A.TXT", Packed(2002, 2, 2));
  if (longName) b.LongName("A rather long name.txt");
  b.Member("LONGNA~1.TXT", Packed(2003, 3, 3));
  b.FolderEnd();
  b.Member("LAST.DOC", Packed(2000, 5, 5), 8, 10, 20);
  b.End();
  return b;
}

TEST_F(ArcScan, FoldersAndLongNamesOfArc6) {
  EXPECT_EQ(Run(Additions().Data(), true), Packed(2003, 3, 3));
  EXPECT_FALSE(scan_.Scan().FormatError);
  EXPECT_EQ(scan_.Scan().FileCount, 4u);
  EXPECT_EQ(scan_.Scan().DirCount, 1u);
  EXPECT_EQ(scan_.Scan().NewestName, "DOCS\\A RATHER LONG NAME.TXT");
  EXPECT_EQ(out_, PadUpper("TOP.TXT", 30) + " 01.01.2001-10:00:00\r\n" + PadUpper("DOCS", 30) +
                      " 01.01.2011-00:00:00\r\n" + PadUpper("DOCS\\A.TXT", 30) + " 02.02.2002-00:00:00\r\n" +
                      PadUpper("DOCS\\A rather long name.txt", 30) + " 03.03.2003-00:00:00\r\n" +
                      PadUpper("LAST.DOC", 30) + " 05.05.2000-00:00:00\r\n");
  // A folder that never ends, a folder end outside any folder.
  ArcBuilder open;
  open.Member("A.TXT", Packed(2001, 1, 1)).Folder("D", Packed(2001, 1, 1)).Member("B.TXT", Packed(2002, 1, 1)).End();
  EXPECT_EQ(Run(open.Data()), Packed(2002, 1, 1));
  EXPECT_TRUE(scan_.Scan().FormatError);
  ArcBuilder stray;
  stray.Member("A.TXT", Packed(2001, 1, 1)).Raw({0x1A, 0x1F}).End();
  EXPECT_EQ(Run(stray.Data()), Packed(2001, 1, 1));
  EXPECT_TRUE(scan_.Scan().FormatError);
  // Only a folder: no file.
  ArcBuilder only;
  only.Folder("D", Packed(2001, 1, 1)).FolderEnd().End();
  Run(only.Data());
  EXPECT_EQ(scan_.Scan().FileCount, 0u);
  EXPECT_EQ(scan_.Scan().DirCount, 1u);
  EXPECT_FALSE(scan_.Scan().FormatError);
}

ArcBuilder Pak() {
  ArcBuilder b;
  b.Member("README", Packed(1993, 3, 3, 3, 3, 2));
  b.Member("MAIN.C", Packed(1994, 4, 4, 4, 4, 4), 10, 9, 30);  // crushed
  b.Member("UTIL.C", Packed(1992, 2, 2), 11, 7, 30);           // distilled
  b.End().PakPath(2, "SRC\\").PakPath(3, "SRC\\LIB").PakEnd();
  return b;
}

TEST_F(ArcScan, PakPathsBehindTheEndMark) {
  EXPECT_EQ(Run(Pak().Data(), true), Packed(1994, 4, 4, 4, 4, 4));
  EXPECT_FALSE(scan_.Scan().FormatError);
  EXPECT_EQ(scan_.Scan().FileCount, 3u);
  EXPECT_EQ(scan_.Scan().NewestName, "SRC\\MAIN.C");
  EXPECT_EQ(out_, PadUpper("README", 30) + " 03.03.1993-03:03:02\r\n" + PadUpper("SRC\\MAIN.C", 30) +
                      " 04.04.1994-04:04:04\r\n" + PadUpper("SRC\\LIB\\UTIL.C", 30) + " 02.02.1992-00:00:00\r\n");
  // More members than PAK can number: every member counts, none gets a path.
  ArcBuilder many;
  const uint32_t count = (1 << 16) + 2;
  for (uint32_t i = 1; i <= count; ++i) many.Member(i == count ? "LAST.C" : "M.C", Packed(1990, 1, 1), 2, 0, 0);
  many.End().PakPath(1, "FIRST").PakPath(static_cast<uint16_t>(count), "HERE").PakEnd();
  Bytes& bytes = many.Data();
  EXPECT_EQ(Run(bytes), Packed(1990, 1, 1));
  EXPECT_EQ(scan_.Scan().FileCount, count);
  EXPECT_EQ(scan_.Scan().NewestName, "M.C");
  // Records that do not fit the file are left alone: the archive was whole.
  Bytes cut = Pak().Data();
  cut.resize(cut.size() - 6);
  EXPECT_EQ(Run(cut), Packed(1994, 4, 4, 4, 4, 4));
  EXPECT_FALSE(scan_.Scan().FormatError);
}

// The builder's ARC 6 and PAK archives are held to lsar where it reads
// them: the same names (lsar's own separators) and dates. lsar puts
// neither PAK's paths nor ARC 6's long names before or in place of the
// names (it lists the long name's item as a nameless member): those follow
// the format notes alone.
TEST_F(ArcScan, LsarListsTheBuiltArchivesAlike) {
  if (!testkit::HaveTool("lsar")) GTEST_SKIP() << "lsar is not installed";
  testkit::TempFolder dir;
  ArcBuilder plain;
  plain.Member("A.TXT", Packed(2001, 2, 3, 4, 5, 6)).Member("OLD.TXT", Packed(1985, 1, 1), 1, 3).End();
  const struct {
    const char* file;
    Bytes bytes;
    std::vector<std::pair<std::string, std::string>> expected;  // name, date
  } cases[] = {
      {"plain.arc", plain.Data(), {{"A.TXT", "2001-02-03 04:05:06"}, {"OLD.TXT", "1985-01-01 00:00:00"}}},
      {"pak.pak", Pak().Data(),
       {{"README", "1993-03-03 03:03:02"}, {"MAIN.C", "1994-04-04 04:04:04"}, {"UTIL.C", "1992-02-02 00:00:00"}}},
      {"arc6.arc", Additions(false).Data(),
       {{"TOP.TXT", "2001-01-01 10:00:00"}, {"DOCS", "2011-01-01 00:00:00"}, {"DOCS/A.TXT", "2002-02-02 00:00:00"},
        {"DOCS/LONGNA~1.TXT", "2003-03-03 00:00:00"}, {"LAST.DOC", "2000-05-05 00:00:00"}}},
  };
  for (const auto& c : cases) {
    const fs::path path = dir.Write(c.file, std::string(c.bytes.begin(), c.bytes.end()));
    bool ok = false;
    const std::vector<testkit::ListedEntry> listed = testkit::LsarEntries(path, ok);
    ASSERT_TRUE(ok) << c.file;
    ASSERT_EQ(listed.size(), c.expected.size()) << c.file;
    for (size_t i = 0; i < listed.size(); ++i) {
      // lsar may put PAK's folder in front; the name it ends in is ours.
      const std::string& name = listed[i].Name;
      EXPECT_EQ(name.substr(name.size() - std::min(name.size(), c.expected[i].first.size())), c.expected[i].first)
          << c.file;
      EXPECT_EQ(listed[i].Date, c.expected[i].second) << c.file;
      EXPECT_EQ(listed[i].Directory, c.expected[i].first == "DOCS") << c.file;
    }
  }
}

// What the scan counts as damage: a header where none is due, data past
// the end, no end mark, a method no ARC writes.
TEST_F(ArcScan, DamageEndsTheWalkAfterWhatWasCounted) {
  ArcBuilder good;
  good.Member("A.TXT", Packed(2001, 1, 1)).Member("B.TXT", Packed(2002, 1, 1)).End();
  const Bytes whole = good.Data();
  const size_t second = 29 + 4;
  struct Case {
    const char* what;
    size_t at;
    uint8_t byte;
    uint32_t count;  // files counted
  } cases[] = {
      {"no marker where the second header is due", second, 0x1B, 1},
      {"a method no ARC writes", second + 1, 0x40, 1},
      {"the second's data run past the end", second + 18, 0x10, 2},
      {"a name without its zero", second + 2, 'X', 1},
  };
  for (const Case& c : cases) {
    Bytes b = whole;
    if (c.at == second + 2) std::fill(b.begin() + static_cast<long>(c.at), b.begin() + static_cast<long>(c.at) + 13, 'X');
    else b[c.at] = c.byte;
    Run(b);
    EXPECT_TRUE(scan_.Scan().FormatError) << c.what;
    EXPECT_EQ(scan_.Scan().FileCount, c.count) << c.what;
  }
  // Behind the end mark anything may follow (padding of old transfers).
  Bytes padded = whole;
  padded.insert(padded.end(), 100, 0x1A);
  EXPECT_EQ(Run(padded), Packed(2002, 1, 1));
  EXPECT_FALSE(scan_.Scan().FormatError);
}

// The claim and the search behind a program ask the same validator.
TEST_F(ArcScan, TheValidatorJudgesTheHeadersItCanSee) {
  ArcBuilder two;
  two.Member("A.TXT", Packed(2001, 1, 1)).Member("B.TXT", Packed(2002, 1, 1)).End();
  const Bytes good = two.Data();
  EXPECT_TRUE(IsArcStart(good.data(), static_cast<int32_t>(good.size())));
  EXPECT_TRUE(IsArcStart(good.data(), 29));  // the next header out of sight
  EXPECT_FALSE(IsArcStart(good.data(), 28));
  EXPECT_TRUE(IsArcStart(Additions().Data().data(), static_cast<int32_t>(Additions().Data().size())));
  struct Case {
    const char* what;
    size_t at;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"a second header without the marker", 33, {0x00}},
      {"a second header of an unknown method", 34, {0x0C}},
      {"a name with a byte DOS refuses", 3, {'*'}},
      {"an empty name", 2, {0}},
      {"a month 13", 19, {0xA1, 0x2B}},
      {"stored sizes that differ", 25, {5}},
      {"packed beyond its original size", 25 + 33, {3}},
  };
  for (const Case& c : cases) {
    Bytes b = good;
    std::copy(c.bytes.begin(), c.bytes.end(), b.begin() + static_cast<long>(c.at));
    EXPECT_FALSE(IsArcStart(b.data(), static_cast<int32_t>(b.size()))) << c.what;
  }
  // An information item alone shows nothing.
  ArcBuilder info;
  info.LongName("x");
  EXPECT_FALSE(IsArcStart(info.Data().data(), static_cast<int32_t>(info.Data().size())));
}

}  // namespace
}  // namespace dv
