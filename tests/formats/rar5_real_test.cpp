// RAR 5 against other readers: the builder's archives as lsar and p7zip's 7z
// list them at test time (so the builder cannot drift from the format), and
// the corpus's RAR 5 archives against the lsar listings beside them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "formats/member_steps.h"
#include "formats/rar5_scanner.h"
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

namespace fs = std::filesystem;
using testkit::Bytes;
using testkit::Packed;
using testkit::Rar5Builder;
using Record = Rar5Builder::TimeRecord;

bool Have(const std::string& probe) { return std::system((probe + " >/dev/null 2>&1").c_str()) == 0; }

// What the command printed on standard output, and its exit status.
std::string Capture(const std::string& command, int& status) {
  std::string text;
  FILE* pipe = popen((command + " 2>/dev/null </dev/null").c_str(), "r");
  if (pipe == nullptr) {
    status = -1;
    return text;
  }
  char chunk[4096];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) text.append(chunk, got);
  status = pclose(pipe);
  return text;
}

std::string Quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// A member as a lister shows it: the time as "YYYY-MM-DD hh:mm:ss" in UTC,
// empty when it has none.
struct Listed {
  std::string Time;
  bool Directory = false;
};

// lsar -j: one field per line, a member's fields six blanks deep.
std::map<std::string, Listed> FromLsar(const std::string& json) {
  std::map<std::string, Listed> members;
  std::istringstream in(json);
  std::string line, name;
  Listed m;
  const auto field = [&line](const char* key) -> std::string {
    const std::string k = std::string("\"") + key + "\": ";
    const size_t at = line.find(k);
    if (at == std::string::npos) return std::string();
    std::string v = line.substr(at + k.size());
    if (!v.empty() && v.back() == ',') v.pop_back();
    if (v.size() >= 2 && v.front() == '"') v = v.substr(1, v.size() - 2);
    return v;
  };
  while (std::getline(in, line)) {
    if (line.rfind("    }", 0) == 0) {
      if (!name.empty()) members[name] = m;
      name.clear();
      m = Listed();
      continue;
    }
    if (line.rfind("      \"", 0) != 0) continue;
    if (!field("XADFileName").empty()) name = field("XADFileName");
    const std::string date = field("XADLastModificationDate");
    if (!date.empty()) m.Time = date.substr(0, 19);
    if (field("XADIsDirectory") == "1") m.Directory = true;
  }
  return members;
}

// 7z l -slt: "Path = ", "Folder = +", "Modified = " per member.
std::map<std::string, Listed> From7z(const std::string& text) {
  std::map<std::string, Listed> members;
  std::istringstream in(text);
  std::string line, name;
  bool inMembers = false;
  while (std::getline(in, line)) {
    if (line == "----------") inMembers = true;
    if (!inMembers) continue;
    if (line.rfind("Path = ", 0) == 0) name = line.substr(7);
    if (line.rfind("Folder = +", 0) == 0) members[name].Directory = true;
    if (line.rfind("Modified = ", 0) == 0) members[name].Time = line.substr(11, 19);
  }
  return members;
}

using testkit::UnixTime;

class RealRar5 : public ::testing::Test {
 protected:
  void SetUp() override {
    scan_.Rules().Window.Upper = Packed(2026, 12, 22, 12, 0, 0);
    CaptureOutput(&out);
  }
  void TearDown() override { CaptureOutput(nullptr); }
  PackedDateTime ScanBytes(const Bytes& bytes) {
    scan_.NextFile();
    out.clear();
    MemoryByteFile file(bytes.data(), bytes.size());
    return ScanRar5(file, scan_.Ctx, 0, static_cast<int64_t>(bytes.size()));
  }
  testkit::TestScan scan_;
  std::string out;
};

// Every kind of member the builder writes, listed by both: the same names,
// times and folders the scanner reads.
TEST_F(RealRar5, BuiltArchivesAreListedAlikeByLsarAnd7z) {
  const bool lsar = Have("lsar --version"), p7zip = Have("7z i") && Have("7z i | grep -q Rar5");
  if (!lsar && !p7zip) GTEST_SKIP() << "neither lsar nor p7zip's 7z (with RAR) is installed";
  const testkit::ScopedZone utc("UTC");

  struct Member {
    Rar5Builder::File File;
    std::string Time;  // UTC as the listers print it; empty: none
  };
  std::vector<Member> members;
  const auto add = [&members](const std::string& name, Record record, uint64_t time, bool headerTime,
                              uint32_t headerUnix, bool directory, const std::string& listed) {
    Rar5Builder::File f;
    f.Name = name;
    f.Record = record;
    f.RecordTime = time;
    f.HeaderTime = headerTime;
    f.HeaderUnix = headerUnix;
    f.Directory = directory;
    if (!directory) f.Data = name + " contents\n";
    members.push_back({f, listed});
  };
  add("docs/unix.txt", Record::Unix, static_cast<uint64_t>(UnixTime(2011, 6, 12, 9, 53, 33)), false, 0, false,
      "2011-06-12 09:53:33");
  add("docs/M\xC3\xBCll-filetime.txt", Record::FileTime, Rar5Builder::FileTimeOf(UnixTime(2016, 5, 22, 9, 12, 36)),
      false, 0, false, "2016-05-22 09:12:36");
  add("header-time.txt", Record::None, 0, true, static_cast<uint32_t>(UnixTime(2017, 7, 14, 2, 40, 0)), false,
      "2017-07-14 02:40:00");
  add("past-2038.txt", Record::FileTime, Rar5Builder::FileTimeOf(UnixTime(2039, 1, 2, 3, 4, 6)), false, 0, false,
      "2039-01-02 03:04:06");
  add("docs", Record::Unix, static_cast<uint64_t>(UnixTime(2008, 1, 10, 21, 20, 0)), false, 0, true,
      "2008-01-10 21:20:00");
  add("undated.txt", Record::None, 0, false, 0, false, "");

  Rar5Builder b;
  b.Signature().Main(0, true).Service("CMT", 12);
  for (const Member& m : members) b.Add(m.File);
  b.Service("QO", 40).End();
  const testkit::TempFolder folder;
  const fs::path file = folder.Path() / "built-sample.rar";  // no name of a volume set
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(b.Bytes().data()),
                                              static_cast<std::streamsize>(b.Bytes().size()));

  std::vector<std::pair<std::string, std::map<std::string, Listed>>> listings;
  int status = 0;
  if (lsar) {
    const std::string json = Capture("TZ=UTC lsar -j " + Quoted(file), status);
    EXPECT_EQ(status, 0) << json;
    listings.emplace_back("lsar", FromLsar(json));
  }
  if (p7zip) {
    const std::string text = Capture("TZ=UTC 7z l -slt " + Quoted(file), status);
    EXPECT_EQ(status, 0) << text;
    EXPECT_EQ(text.find("rror"), std::string::npos) << text;
    listings.emplace_back("7z", From7z(text));
    // The stored members' data and their CRCs too.
    Capture("7z t " + Quoted(file), status);
    EXPECT_EQ(status, 0);
  }
  for (const auto& [lister, listed] : listings) {
    SCOPED_TRACE(lister);
    EXPECT_EQ(listed.size(), members.size());
    for (const Member& m : members) {
      SCOPED_TRACE(m.File.Name);
      const auto found = listed.find(m.File.Name);
      ASSERT_NE(found, listed.end());
      EXPECT_EQ(found->second.Time, m.Time);
      EXPECT_EQ(found->second.Directory, m.File.Directory);
    }
  }

  // The scanner: the newest plausible file (2039 lies past the window).
  EXPECT_EQ(ScanBytes(b.Bytes()), Packed(2017, 7, 14, 2, 40, 0));
  EXPECT_EQ(scan_.Scan().FileCount, 3u);
  EXPECT_EQ(scan_.Scan().DirCount, 1u);
  EXPECT_FALSE(scan_.Scan().FormatError);

  // A wrong header CRC: 7z reports the damage as the scanner does.
  if (p7zip) {
    Rar5Builder broken;
    broken.Signature().Main().Add(members[0].File).BreakLastCrc().End();
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(broken.Bytes().data()),
               static_cast<std::streamsize>(broken.Bytes().size()));
    const std::string text = Capture("TZ=UTC 7z l -slt " + Quoted(file), status);
    EXPECT_NE(status, 0) << text;
    ScanBytes(broken.Bytes());
    EXPECT_TRUE(scan_.Scan().FormatError);
  }
}

// The corpus's RAR 5 archives (every file that begins with the signature):
// the date is the newest file in the window that lsar lists, and only an
// archive lsar fails on may be a format error.
TEST_F(RealRar5, CorpusArchivesAgreeWithLsar) {
  const fs::path corpus = DALVOREN_CORPUS;
  if (!fs::is_directory(corpus / "listings")) GTEST_SKIP() << "no corpus at " << corpus;
  const testkit::ScopedZone utc("UTC");
  std::map<std::string, int> lsarStatus;
  {
    std::ifstream index(corpus / "listings" / "INDEX.tsv");
    std::string line;
    while (std::getline(index, line)) {
      const size_t tab = line.find('\t');
      if (tab != std::string::npos) lsarStatus[line.substr(0, tab)] = std::atoi(line.c_str() + tab + 1);
    }
  }
  int seen = 0;
  for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
    const std::string rel = fs::relative(entry.path(), corpus).generic_string();
    if (!entry.is_regular_file() || rel.rfind("listings", 0) == 0 || rel.find("/patool/") != std::string::npos)
      continue;
    const Bytes bytes = testkit::ReadBytes(entry.path());
    if (!IsRar5Start(bytes.data(), bytes.size())) continue;
    SCOPED_TRACE(rel);
    ++seen;
    std::ifstream in(corpus / "listings" / (rel + ".txt"));
    const std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    PackedDateTime newest = 0;
    uint32_t files = 0;
    for (const auto& [name, m] : FromLsar(json)) {
      if (m.Directory || m.Time.empty()) continue;
      DateTimeParts p;
      char sep;
      std::istringstream date(m.Time);
      date >> p.Year >> sep >> p.Month >> sep >> p.Day >> p.Hour >> sep >> p.Min >> sep >> p.Sec;
      const PackedDateTime packed = PackDateTime(p);
      if (p.Year < 1980 || !IsPlausibleDate(scan_.Ctx, packed)) continue;
      ++files;
      if (packed > newest) newest = packed;
    }
    EXPECT_EQ(ScanBytes(bytes), newest);
    EXPECT_EQ(scan_.Scan().FileCount, files);
    if (lsarStatus[rel] == 0) {
      EXPECT_FALSE(scan_.Scan().FormatError);
    }
  }
  EXPECT_GE(seen, 1);
}

}  // namespace
}  // namespace dv
