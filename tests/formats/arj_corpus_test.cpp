// The ARJ archives of the shared corpus, read in place, against the member
// listings a third-party lister printed for them (TZ=UTC, so DOS fields and
// Unix times both print as the packed value reads in UTC).
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "formats/arj_scanner.h"
#include "formats/member_steps.h"
#include "testkit/memory_byte_file.h"
#include "testkit/arj_builder.h"
#include "testkit/files.h"

namespace dv {
namespace {

namespace fs = std::filesystem;
using testkit::ArjOutcome;
using testkit::Bytes;

struct Expected {
  uint32_t Files = 0;  // plausible file members
  uint32_t Dirs = 0;
  PackedDateTime Newest = 0;
};

// From lsar's JSON: one field per line, the fields of a member six blanks
// deep, in no fixed order; a member ends with a closing brace four deep.
Expected FromListing(const std::string& path) {
  std::ifstream in(path);
  const ScanContext rules{nullptr, &ConsoleSink(), testkit::ArjTestRules(), ArchiveScan{}};
  Expected e;
  std::string line;
  int type = -1;
  bool dated = false;
  DateTimeParts p;
  while (std::getline(in, line)) {
    if (line.rfind("    }", 0) == 0) {
      const PackedDateTime packed = PackDateTime(p);
      if (type == 3) {
        ++e.Dirs;
      } else if ((type == 0 || type == 1) && dated && p.Year >= 1980 && IsPlausibleDate(rules, packed)) {
        ++e.Files;
        if (packed > e.Newest) e.Newest = packed;
      }
      type = -1;
      dated = false;
      continue;
    }
    if (line.rfind("      \"", 0) != 0) continue;
    const size_t typeAt = line.find("\"ARJFileType\": ");
    if (typeAt != std::string::npos) type = std::atoi(line.c_str() + typeAt + 15);
    const size_t dateAt = line.find("\"XADLastModificationDate\": \"");
    if (dateAt != std::string::npos) {
      std::istringstream date(line.substr(dateAt + 28));
      char sep;
      date >> p.Year >> sep >> p.Month >> sep >> p.Day >> p.Hour >> sep >> p.Min >> sep >> p.Sec;
      dated = true;
    }
  }
  return e;
}

TEST(ArjCorpus, NewestMemberAgreesWithTheListings) {
  const fs::path corpus = DALVOREN_CORPUS;
  if (!fs::is_directory(corpus / "arj")) GTEST_SKIP() << "no corpus at " << corpus;
  const testkit::ScopedZone utc("UTC");

  struct Archive {
    std::string Path;
    int32_t Start;
  };
  std::vector<Archive> archives = {{"other/made-here/arj-je-sfx.exe", 42568},
                                   {"other/made-here/arj-je1-sfxjr.exe", 23032}};
  for (const auto& entry : fs::recursive_directory_iterator(corpus / "arj")) {
    const std::string rel = fs::relative(entry.path(), corpus).generic_string();
    // patool's archives are not used; lsar lists the RAR stored inside
    // ARJMV241.ARJ instead of its ARJ member.
    if (!entry.is_regular_file() || rel.find("/patool/") != std::string::npos ||
        rel.find("ARJMV241.ARJ") != std::string::npos)
      continue;
    archives.push_back({rel, 0});
  }
  ASSERT_GT(archives.size(), 30u);

  uint32_t listedFiles = 0;
  for (const Archive& a : archives) {
    SCOPED_TRACE(a.Path);
    const Bytes bytes = testkit::ReadBytes(corpus / a.Path);
    MemoryByteFile file(bytes.data(), bytes.size());
    const ArjOutcome r = testkit::RunArjScan(ScanArj, file, a.Start, static_cast<int32_t>(bytes.size()));
    const Expected e = FromListing((corpus / "listings" / (a.Path + ".txt")).string());
    EXPECT_EQ(r.FileCount, e.Files);
    EXPECT_EQ(r.DirCount, e.Dirs);
    EXPECT_EQ(r.Result, e.Newest);
    EXPECT_FALSE(r.FormatError);
    listedFiles += e.Files;
  }
  EXPECT_GT(listedFiles, 350u);  // the listings were understood (385 plausible files)

}

}  // namespace
}  // namespace dv
