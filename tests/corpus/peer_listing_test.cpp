// The built program over the whole archive corpus, as a user runs it
// (`/S /D /LO`), against the third-party listings beside it: every archive
// that lsar or 7-Zip lists without an error is no reason-4 suspect, and its
// date is the newest member those listings show inside the date window.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testkit/files.h"
#include "testkit/program_harness.h"

namespace dv {
namespace {

namespace fs = std::filesystem;

constexpr char kDamaged[] = "damaged by its source (the corpus's notes: broken, fuzzed or malformed)";
constexpr char kOtherProgram[] =
    "a self-extractor for a system whose programs are not searched behind (AmigaOS, Human68K, Atari TOS)";
constexpr char kNoEndByte[] =
    "crafted by its source: the one member's date is 0 and no end byte follows it; lha and 7-Zip refuse it, "
    "and like any LZH that ends so it is a reason-4 suspect";
constexpr char kLevel0UnixTime[] =
    "a level-0 header with the Unix extension area: its UTC moment counts, as lhasa takes it; lsar and 7-Zip "
    "show the DOS field, the creator's wall clock";
constexpr char kLevel3Time[] =
    "level 3: the date is the Unix time of lhasa's header dump; lsar misreads it (7-Zip does not list level 3)";
constexpr char kOs9SizeShort[] =
    "OS-9 level 2 whose header size is 2 bytes short of its extended headers: lsar fails and lha lists no file; "
    "only 7-Zip steps over it";

// Archives the check does not hold for, each with its reason.
const std::map<std::string, std::string> kExceptions = {
    {"rar/libarchive/test_read_format_rar_endarc_huge.rar", kDamaged},
    {"rar/libarchive/test_read_format_rar_invalid1.rar", kDamaged},
    {"rar/libarchive/test_read_format_rar_newsub_huge.rar", kDamaged},
    {"rar/libarchive/test_read_format_rar_noeof.rar", kDamaged},
    {"rar/libarchive/test_read_format_rar_overflow.rar", kDamaged},
    {"rar/libarchive/test_read_format_rar_ppmd_use_after_free.rar", kDamaged},
    {"rar/libarchive/test_read_format_rar_ppmd_use_after_free2.rar", kDamaged},
    {"rar/libarchive/test_read_format_rar_unbound_staticdata.rar", kDamaged},
    {"rar/sharpcompress/Rar.malformed_512byte.rar", kDamaged},
    {"lzh/libarchive/test_read_format_lha_withjunk.lzh", kDamaged},
    {"zip/libarchive/test_compat_zip_5.zip", kDamaged},
    {"zip/libarchive/test_read_format_zip_bz2_hang.zip", kDamaged},
    {"zip/libarchive/test_read_format_zip_malformed1.zip", kDamaged},
    {"zip/libarchive/test_read_format_zip_size_exceeds_declared_stored.zip", kDamaged},
    {"zip/sharpcompress/Zip.badlocalextra.zip", kDamaged},
    {"arj/commons-compress/long-name.arj", kDamaged},
    {"rar/libarchive/test_read_format_rar_seek_data_cursor0.rar",
     "a cut volume made for a seek test: the last member's data run past the file's end"},
    {"zip/libarchive/test_compat_zip_2.zip",
     "junk bytes between two members (libarchive's compatibility case): the walk through the local headers "
     "stops at them"},
    {"zip/sharpcompress/Infozip.nocomp.multi.z01", "a part of a multi-part split ZIP"},
    {"zip/sharpcompress/Infozip.nocomp.multi.zip", "the last part of a multi-part split ZIP"},
    {"rar/sharpcompress/Rar.jpeg.jpg", "a RAR appended to a JPEG picture: no program, no ZIP"},
    {"other/lhasa/pmarc124/mtcd.pma", "PMarc (-pm?-), no format here"},
    {"other/lhasa/pmarc124/pm0.pma", "PMarc (-pm?-), no format here"},
    {"other/lhasa/pmarc124/pm1.pma", "PMarc (-pm?-), no format here"},
    {"other/lhasa/pmarc124/pm1_long.pma", "PMarc (-pm?-), no format here"},
    {"other/lhasa/pmarc2/comment.pma", "PMarc (-pm?-), no format here"},
    {"other/lhasa/pmarc2/long.pma", "PMarc (-pm?-), no format here"},
    {"other/lhasa/pmarc2/pm0.pma", "PMarc (-pm?-), no format here"},
    {"other/lhasa/pmarc2/pm2.pma", "PMarc (-pm?-), no format here"},
    {"other/lhasa/lha_amiga_122/sfx.run", kOtherProgram},
    {"other/lhasa/lha_x68k_213/sfx.x", kOtherProgram},
    {"other/lhasa/lharc_atari_313a/sfx.tos", kOtherProgram},
    {"lzh/lhasa/larc333/initial.lzs", kNoEndByte},
    {"lzh/commons-compress/bla.lha", kLevel0UnixTime},
    {"lzh/commons-compress/test-macos-l0-lh5-rle.lha", kLevel0UnixTime},
    {"lzh/commons-compress/test-macos-l0-lh5.lha", kLevel0UnixTime},
    {"lzh/commons-compress/test-macos-l0.lha", kLevel0UnixTime},
    {"lzh/lhasa/lha_unix114i/h0_subdir.lzh", kLevel0UnixTime},
    {"lzh/lhasa/lha_os2_208/h3_lfn.lzh", kLevel3Time},
    {"lzh/lhasa/lha_os2_208/h3_lh0.lzh", kLevel3Time},
    {"lzh/lhasa/lha_os2_208/h3_lh5.lzh", kLevel3Time},
    {"lzh/lhasa/lha_os2_208/h3_subdir.lzh", kLevel3Time},
    {"lzh/lhasa/lha_osk_201/h2_lh1.lzh", kOs9SizeShort},
    {"lzh/lhasa/lha_osk_201/h2_lh5.lzh", kOs9SizeShort},
};

// Archives for which 7-Zip, not lsar, is the second opinion, with the reason.
const std::map<std::string, std::string> kSevenZipDecides = {
    {"arj/sharpcompress-arj-fork/ARJMV241.ARJ",
     "lsar lists a member of another volume of the set (test.dat); arj and 7-Zip list TEST.TES"},
    {"lzh/lhasa/maclha_224/l2_full_subdir.lzh", "lsar puts MacLHA's level-2 times an hour late (lhasa's dump agrees "
                                                "with 7-Zip)"},
    {"lzh/lhasa/maclha_224/l2_lh0.lzh", "as above"},
    {"lzh/lhasa/maclha_224/l2_lh1.lzh", "as above"},
    {"lzh/lhasa/maclha_224/l2_lh5.lzh", "as above"},
    {"lzh/lhasa/maclha_224/l2_subdir.lzh", "as above"},
};



struct Listed {
  std::string Path;
  bool Lsar = false;
  bool SevenZip = false;
};

std::vector<Listed> ReadIndex(const fs::path& corpus) {
  std::vector<Listed> rows;
  std::istringstream in(testkit::ReadText(corpus / "listings" / "INDEX.tsv"));
  std::string line;
  std::getline(in, line);  // the heading
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string v; std::getline(fields, v, '\t');) f.push_back(v);
    if (f.size() < 4) continue;
    rows.push_back({f[0], f[1] == "0", f[3] == "0"});
  }
  return rows;
}

// Seconds since 1970 of "YYYY-MM-DD HH:MM:SS", read as UTC; nothing when
// the text is no such time.
std::optional<int64_t> UtcSeconds(const std::string& text) {
  std::tm tm{};
  if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                  &tm.tm_min, &tm.tm_sec) != 6)
    return std::nullopt;
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  return static_cast<int64_t>(timegm(&tm));
}

struct Member {
  std::string Name;
  int64_t When = 0;
  bool Directory = false;
};

// A year no DOS field or 32-bit Unix time holds: lsar misread the member's
// time (it does so with the Windows time extended header of LZH level 2);
// 7-Zip then decides, where it lists the archive.
bool Misread(const std::vector<Member>& members) {
  for (const Member& m : members)
    if (m.When < 0 || m.When > UtcSeconds("2107-12-31 23:59:59").value()) return true;
  return false;
}

// lsar -j: every entry, or for one volume of a RAR set the entries whose
// data begin or continue in that volume (lsar lists the whole set for any
// part; its data offsets count through the volumes one after the other).
std::vector<Member> LsarMembers(const fs::path& corpus, const std::string& path) {
  const nlohmann::json listing = nlohmann::json::parse(testkit::ReadText(corpus / "listings" / (path + ".txt")),
                                                       nullptr, false);
  std::vector<Member> members;
  if (listing.is_discarded() || !listing.contains("lsarContents")) return members;
  int64_t volumeStart = 0, volumeEnd = -1;
  const nlohmann::json& props = listing.value("lsarProperties", nlohmann::json::object());
  if (props.contains("XADVolumes") && props["XADVolumes"].size() > 1) {
    int64_t at = 0;
    for (const auto& v : props["XADVolumes"]) {
      const int64_t size = static_cast<int64_t>(fs::file_size(corpus / v.get<std::string>()));
      if (v.get<std::string>() == path) {
        volumeStart = at;
        volumeEnd = at + size;
      }
      at += size;
    }
  }
  for (const auto& e : listing["lsarContents"]) {
    Member m;
    m.Name = e.value("XADFileName", "");
    m.Directory = e.value("XADIsDirectory", 0) != 0;
    const auto when = UtcSeconds(e.value("XADLastModificationDate", ""));
    if (!when) continue;
    m.When = *when;
    if (volumeEnd >= 0) {
      bool here = false;
      for (const auto& solid : e.value("XADSolidObject", nlohmann::json::array()))
        for (const auto& part : solid.value("Parts", nlohmann::json::array())) {
          const int64_t offset = part.value("Offset", int64_t{-1});
          here = here || (offset >= volumeStart && offset < volumeEnd);
        }
      if (!here) continue;
    }
    members.push_back(m);
  }
  return members;
}

// 7zz l -slt: the blocks behind the line of hyphens.
std::vector<Member> SevenZipMembers(const fs::path& corpus, const std::string& path) {
  std::istringstream in(testkit::ReadText(corpus / "listings-7z" / (path + ".txt")));
  std::vector<Member> members;
  std::string line;
  bool entries = false;
  std::optional<Member> m;
  auto flush = [&] {
    if (m && m->When != 0) members.push_back(*m);
    m.reset();
  };
  while (std::getline(in, line)) {
    if (line == "----------") {
      entries = true;
      continue;
    }
    if (!entries) continue;
    if (line.rfind("Path = ", 0) == 0) {
      flush();
      m = Member{line.substr(7), 0, false};
    } else if (m && line.rfind("Folder = +", 0) == 0) {
      m->Directory = true;
    } else if (m && line.rfind("Attributes = D", 0) == 0) {
      m->Directory = true;
    } else if (m && line.rfind("Modified = ", 0) == 0) {
      const auto when = UtcSeconds(line.substr(11, 19));
      if (when) m->When = *when;
    }
  }
  flush();
  return members;
}

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string DosForm(const std::string& relative) {
  std::string s = relative;
  std::replace(s.begin(), s.end(), '/', '\\');
  return Upper(s);
}

// "DD.MM.YYYY-HH:MM:SS" as UTC seconds.
std::optional<int64_t> ReportSeconds(const std::string& text) {
  int d, mo, y, h, mi, s;
  if (std::sscanf(text.c_str(), "%d.%d.%d-%d:%d:%d", &d, &mo, &y, &h, &mi, &s) != 6) return std::nullopt;
  char iso[32];
  std::snprintf(iso, sizeof iso, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
  return UtcSeconds(iso);
}

std::string Iso(int64_t t) {
  const std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

TEST(PeerListings, EveryArchiveAPeerListsIsReadAsThePeerReadsIt) {
  const fs::path corpus = DALVOREN_CORPUS;
  if (!fs::is_directory(corpus / "listings")) GTEST_SKIP() << "no corpus at " << corpus;
  const std::vector<Listed> index = ReadIndex(corpus);
  ASSERT_GT(index.size(), 500u);

  // A copy dated 1970: no member's date can equal the file's, so every
  // date found is reported.
  testkit::TempFolder work;
  const fs::path tree = work.MakeDir("corpus");
  for (const Listed& row : index) {
    const fs::path to = tree / row.Path;
    fs::create_directories(to.parent_path());
    fs::copy_file(corpus / row.Path, to);
    fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write);
    fs::last_write_time(to, fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 57));
  }
  // The listings were made with TZ=UTC: they print a DOS field as it is and
  // an exact time in UTC. Only a run in UTC shows both kinds the same way,
  // without knowing which kind each member has.
  const int64_t runStart = static_cast<int64_t>(std::time(nullptr));
  testkit::ProgramHarness program;
  testkit::RunOptions options;
  options.Args = {testkit::ProgramForm(tree), "/S", "/D", "/LO"};
  options.Env = {{"TZ", "UTC"}};
  options.TimeoutSeconds = 300;
  const testkit::RunResult run = program.Run(options);
  ASSERT_EQ(run.ExitCode, 0) << run.Output;

  // The reports: the file's path behind the tree's, and the "nach" date.
  const std::string treeForm = Upper(testkit::ProgramForm(tree)) + "\\";
  std::map<std::string, int64_t> dated;
  const std::vector<std::string> lines = testkit::SplitLines(run.Output);
  for (size_t i = 0; i + 2 < lines.size(); ++i) {
    const size_t at = lines[i].find(": " + treeForm);
    if (at == std::string::npos || lines[i + 2].rfind(" nach ", 0) != 0) continue;
    const auto when = ReportSeconds(lines[i + 2].substr(6, 19));
    if (when) dated[lines[i].substr(at + 2 + treeForm.size())] = *when;
  }
  std::set<std::string> broken;
  for (const std::string& line : testkit::SplitLines(testkit::ReadText(program.Dir() / "ZIP_CLN.CMD"))) {
    // CALL <ZIP_WORK> 4 <dir>\ <name>
    const size_t reason = line.find(" 4 ");
    if (line.rfind("CALL ", 0) != 0 || reason == std::string::npos) continue;
    std::string rest = line.substr(reason + 3);
    if (!rest.empty() && rest.back() == '\r') rest.pop_back();
    const size_t gap = rest.find("\\ ");
    if (gap == std::string::npos) continue;
    const std::string full = Upper(rest.substr(0, gap + 1) + rest.substr(gap + 2));
    if (full.rfind(treeForm, 0) == 0) broken.insert(full.substr(treeForm.size()));
  }

  std::vector<std::string> failures;
  std::set<std::string> listedPaths;
  int checked = 0;
  for (const Listed& row : index) {
    if (!row.Lsar && !row.SevenZip) continue;
    listedPaths.insert(row.Path);
    if (kExceptions.count(row.Path)) continue;
    // lsar's ZIP times depend on where the extra fields stand: 7-Zip is the
    // ZIP oracle; for the others lsar (7-Zip misreads ARJ's Unix times and
    // has no RAR).
    const bool zip = row.Path.rfind("zip/", 0) == 0;
    bool useSevenZip = row.SevenZip && (zip || !row.Lsar || kSevenZipDecides.count(row.Path));
    std::vector<Member> members = useSevenZip ? SevenZipMembers(corpus, row.Path) : LsarMembers(corpus, row.Path);
    if (!useSevenZip && row.SevenZip && Misread(members)) {
      useSevenZip = true;
      members = SevenZipMembers(corpus, row.Path);
    }
    // LZH counts directory entries as files.
    const bool lzhLike = !zip && row.Path.rfind("lzh/", 0) == 0;
    std::optional<int64_t> newest;
    for (const Member& m : members) {
      if (m.Directory && !lzhLike) continue;
      if (m.When <= UtcSeconds("1980-01-01 00:00:00").value() || m.When > runStart) continue;
      if (!newest || m.When > *newest) newest = m.When;
    }
    const std::string key = DosForm(row.Path);
    ++checked;
    const std::string lister = useSevenZip ? "7zz" : "lsar";
    if (broken.count(key)) failures.push_back(row.Path + ": a reason-4 suspect, though " + lister + " lists it");
    const auto found = dated.find(key);
    if (!newest && found != dated.end()) {
      failures.push_back(row.Path + ": dated " + Iso(found->second) + ", " + lister + " lists no member in the window");
    } else if (newest && found == dated.end()) {
      failures.push_back(row.Path + ": not dated, " + lister + "'s newest is " + Iso(*newest));
    } else if (newest && std::llabs(found->second - *newest) > 1) {
      // 2-second DOS times hold an exact moment's second rounded either way.
      failures.push_back(row.Path + ": dated " + Iso(found->second) + ", " + lister + "'s newest is " +
                         Iso(*newest));
    }
  }
  for (const auto* table : {&kExceptions, &kSevenZipDecides})
    for (const auto& [path, reason] : *table)
      EXPECT_TRUE(listedPaths.count(path)) << path << ": an exception for an archive no peer lists";
  std::string all;
  std::set<std::string> failing;
  for (const std::string& f : failures) {
    all += f + "\n";
    failing.insert(f.substr(0, f.find(": ")));
  }
  EXPECT_TRUE(failures.empty()) << failing.size() << " of " << checked << " archives:\n" << all;
}

}  // namespace
}  // namespace dv
