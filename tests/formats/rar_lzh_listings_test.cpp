// Every RAR and LZH archive of the corpus that lsar lists without an error
// is no format error here, and is dated by the newest member of lsar's
// listing inside the date window. The tests run in UTC, as the listings
// were made: DOS fields show as stored, Unix times in UTC. The archives
// where the two readings differ on purpose are listed with the reason.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "formats/lzh_scanner.h"
#include "formats/rar_scanner.h"
#include "support/platform.h"
#include "support/text.h"
#include "testkit/dates.h"
#include "testkit/files.h"
#include "testkit/memory_byte_file.h"
#include "testkit/test_scan.h"

namespace dv {
namespace {

using testkit::Packed;

const PackedDateTime kUpper = Packed(2026, 12, 22, 12, 0, 0);

// The top-level objects of lsar's "lsarContents" array, as text.
std::vector<std::string> ListedEntries(const std::string& json) {
  std::vector<std::string> entries;
  size_t at = json.find("\"lsarContents\"");
  if (at == std::string::npos) return entries;
  at = json.find('[', at);
  int depth = 0;
  bool inString = false;
  size_t start = 0;
  for (size_t i = at; i < json.size(); ++i) {
    const char c = json[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') inString = true;
    else if (c == '[' || c == '{') {
      if (++depth == 2 && c == '{') start = i;
    } else if (c == ']' || c == '}') {
      if (depth == 2 && c == '}') entries.push_back(json.substr(start, i - start + 1));
      if (--depth == 0) break;
    }
  }
  return entries;
}

// The newest date inside the window among lsar's entries; directories
// count only where the format counts them as files.
PackedDateTime NewestListed(const std::string& json, bool directoriesCount) {
  PackedDateTime newest = 0;
  for (const std::string& entry : ListedEntries(json)) {
    if (!directoriesCount && entry.find("\"XADIsDirectory\": 1") != std::string::npos) continue;
    const size_t at = entry.find("\"XADLastModificationDate\": \"");
    if (at == std::string::npos) continue;
    unsigned y, mo, d, h, mi, s;
    if (std::sscanf(entry.c_str() + at + 28, "%4u-%2u-%2u %2u:%2u:%2u +0000", &y, &mo, &d, &h, &mi, &s) != 6) continue;
    if (y < 1980 || y > 2107 || entry[at + 28 + 4] != '-') continue;
    const PackedDateTime date = Packed(y, mo, d, h, mi, s);
    if (date > Packed(1980, 1, 1) && date <= kUpper && date > newest) newest = date;
  }
  return newest;
}

// The newest file date inside the window that p7zip's `7z l -slt` lists
// for the archive at `path` (opened under a name that is no volume's, so
// that it lists only what this one file holds); -1 without the tool.
// 7-Zip adds the extended time's seconds; the packed form floors them.
PackedDateTime NewestBy7z(const std::string& path) {
  if (std::system("command -v 7z >/dev/null 2>&1") != 0) return -1;
  testkit::TempFolder folder;
  const std::string bytes = testkit::ReadText(path);
  const std::filesystem::path copy = folder.Write("alone.rar", bytes);
  const std::filesystem::path listing = folder.Path() / "listing.txt";
  const std::string command =
      "TZ=UTC 7z l -slt -- '" + copy.string() + "' > '" + listing.string() + "' 2>&1 </dev/null";
  // 7z ends with an error status for a volume listed alone; its listing counts.
  if (std::system(command.c_str()) == -1) return -1;
  std::istringstream text(testkit::ReadText(listing));
  std::string line;
  PackedDateTime newest = 0;
  bool folderEntry = false;
  while (std::getline(text, line)) {
    if (line.rfind("Path = ", 0) == 0) folderEntry = false;
    if (line == "Folder = +") folderEntry = true;
    unsigned y, mo, d, h, mi, sec;
    if (line.rfind("Modified = ", 0) == 0 && !folderEntry &&
        std::sscanf(line.c_str() + 11, "%4u-%2u-%2u %2u:%2u:%2u", &y, &mo, &d, &h, &mi, &sec) == 6) {
      const PackedDateTime date = Packed(y, mo, d, h, mi, sec);
      if (date > Packed(1980, 1, 1) && date <= kUpper && date > newest) newest = date;
    }
  }
  return newest;
}

TEST(RarLzhListings, CorpusArchivesAreDatedAsLsarListsThem) {
  const std::string corpus = DALVOREN_CORPUS;
  if (!std::filesystem::is_directory(corpus + "/listings")) GTEST_SKIP() << "no corpus";
  testkit::ScopedZone zone("UTC");
  const std::map<std::string, std::string> exceptions = {
      // Damaged by their source: a format error is right.
      {"rar/libarchive/test_read_format_rar_invalid1.rar", "damaged fixture"},
      {"rar/libarchive/test_read_format_rar_overflow.rar", "fuzzed: an unknown block type"},
      {"rar/libarchive/test_read_format_rar_ppmd_use_after_free.rar", "fuzzed"},
      {"rar/libarchive/test_read_format_rar_ppmd_use_after_free2.rar", "fuzzed"},
      {"rar/libarchive/test_read_format_rar_seek_data_cursor0.rar", "fixture whose last block runs past the end"},
      {"rar/libarchive/test_read_format_rar_unbound_staticdata.rar", "fuzzed: a block of size 0"},
      {"rar/sharpcompress/Rar.malformed_512byte.rar", "malformed by its source"},
      // Volumes: lsar lists the whole set for any part; each part is dated
      // by the members it holds, as p7zip lists them (checked below).
      {"rar/libarchive/test_rar_multivolume_multiple_files.part4.rar", "volume"},
      {"rar/libarchive/test_rar_multivolume_multiple_files.part5.rar", "volume"},
      {"rar/libarchive/test_rar_multivolume_multiple_files.part6.rar", "volume"},
      {"rar/libarchive/test_rar_multivolume_uncompressed_files.part01.rar", "volume"},
      {"rar/libarchive/test_rar_multivolume_uncompressed_files.part02.rar", "volume"},
      {"rar/libarchive/test_rar_multivolume_uncompressed_files.part03.rar", "volume"},
      {"rar/libarchive/test_rar_multivolume_uncompressed_files.part04.rar", "volume"},
      {"rar/libarchive/test_rar_multivolume_uncompressed_files.part05.rar", "volume"},
      {"rar/libarchive/test_rar_multivolume_uncompressed_files.part06.rar", "volume"},
      {"rar/libarchive/test_rar_multivolume_uncompressed_files.part07.rar", "volume"},
      {"rar/libarchive/test_rar_multivolume_uncompressed_files.part08.rar", "volume"},
      {"rar/libarchive/test_rar_multivolume_uncompressed_files.part09.rar", "volume"},
      {"rar/libarchive/test_read_format_rar_multivolume.part0001.rar", "volume"},
      {"rar/libarchive/test_read_format_rar_multivolume.part0002.rar", "volume"},
      {"rar/libarchive/test_read_format_rar_multivolume.part0003.rar", "volume"},
      {"rar/rarfile/rar3-old.rar", "volume"},
      {"rar/rarfile/rar3-old.r00", "volume"},
      {"rar/rarfile/rar3-vols.part1.rar", "volume"},
      {"rar/rarfile/rar3-vols.part2.rar", "volume"},
      // Level 0 from Unix: lsar shows the DOS field, the Unix area's UTC time
      // counts here (as lhasa reads it); the creators ran at UTC+1 and +2.
      {"lzh/commons-compress/bla.lha", "level-0 Unix time"},
      {"lzh/commons-compress/test-macos-l0-lh5-rle.lha", "level-0 Unix time"},
      {"lzh/commons-compress/test-macos-l0-lh5.lha", "level-0 Unix time"},
      {"lzh/commons-compress/test-macos-l0.lha", "level-0 Unix time"},
      {"lzh/lhasa/lha_unix114i/h0_subdir.lzh", "level-0 Unix time"},
      // lsar misreads level 3 times (formats.md); lhasa's are taken.
      {"lzh/lhasa/lha_os2_208/h3_lfn.lzh", "lsar misreads level 3"},
      {"lzh/lhasa/lha_os2_208/h3_lh0.lzh", "lsar misreads level 3"},
      {"lzh/lhasa/lha_os2_208/h3_lh5.lzh", "lsar misreads level 3"},
      {"lzh/lhasa/lha_os2_208/h3_subdir.lzh", "lsar misreads level 3"},
      // Level 2 (unchanged here): lsar shifts the Unix times of these by
      // the creator's zone, or gives dates no calendar has.
      {"lzh/lhasa/maclha_224/l2_full_subdir.lzh", "lsar's level-2 time"},
      {"lzh/lhasa/maclha_224/l2_lh0.lzh", "lsar's level-2 time"},
      {"lzh/lhasa/maclha_224/l2_lh1.lzh", "lsar's level-2 time"},
      {"lzh/lhasa/maclha_224/l2_lh5.lzh", "lsar's level-2 time"},
      {"lzh/lhasa/maclha_224/l2_subdir.lzh", "lsar's level-2 time"},
      {"lzh/lhasa/explzh_723/h2_lh0.lzh", "lsar's level-2 time"},
      {"lzh/lhasa/explzh_723/h2_lh5.lzh", "lsar's level-2 time"},
      {"lzh/lhasa/explzh_723/h2_lh6.lzh", "lsar's level-2 time"},
      {"lzh/lhasa/explzh_723/h2_lh7.lzh", "lsar's level-2 time"},
      {"lzh/lhasa/explzh_723/h2_subdir.lzh", "lsar's level-2 time"},
      {"lzh/lhasa/lhmelt_16536/h2_lh0.lzh", "lsar's level-2 time"},
      {"lzh/lhasa/lhmelt_16536/h2_lh1.lzh", "lsar's level-2 time"},
      {"lzh/lhasa/lhmelt_16536/h2_lh5.lzh", "lsar's level-2 time"},
      {"lzh/lhasa/lhmelt_16536/h2_subdir.lzh", "lsar's level-2 time"},
      {"lzh/libarchive/test_read_format_lha_filename_cp932.lzh", "lsar's level-2 time"},
      {"lzh/libarchive/test_read_format_lha_filename_utf16.lzh", "lsar's level-2 time"},
      {"lzh/sevenzipextractor/lzh.lzh", "lsar's level-2 time"},
      {"lzh/lhasa/unlha32/lh2.lzh", "lsar's level-2 time"},
      {"lzh/lhasa/unlha32/lh3.lzh", "lsar's level-2 time"},
  };
  std::ifstream index(corpus + "/listings/INDEX.tsv");
  std::string line;
  int checked = 0;
  while (std::getline(index, line)) {
    std::istringstream fields(line);
    std::string path, lsarExit;
    std::getline(fields, path, '\t');
    std::getline(fields, lsarExit, '\t');
    const bool rar = path.rfind("rar/", 0) == 0, lzh = path.rfind("lzh/", 0) == 0;
    if ((!rar && !lzh) || lsarExit != "0") continue;
    const auto exception = exceptions.find(path);
    if (exception != exceptions.end() && exception->second != "volume") continue;
    const std::vector<uint8_t> bytes = testkit::ReadBytes(corpus + "/" + path);
    // Only what the scanner is handed: the archive at the start of the file.
    if (rar && (bytes.size() < 7 || std::string(bytes.begin(), bytes.begin() + 7) != std::string("Rar!\x1A\x07\x00", 7)))
      continue;
    if (lzh && (bytes.size() < 5 || std::string(bytes.begin() + 2, bytes.begin() + 5) != "-lh")) continue;
    testkit::TestScan scan;
    scan.Rules().Window.Upper = kUpper;
    std::string out;
    CaptureOutput(&out);
    MemoryByteFile file(bytes.data(), bytes.size());
    const PackedDateTime date = rar ? ScanRar(file, scan.Ctx, 0, static_cast<int64_t>(bytes.size()))
                                    : ScanLzh(file, scan.Ctx, 0, static_cast<int64_t>(bytes.size()));
    CaptureOutput(nullptr);
    const std::string json = testkit::ReadText(corpus + "/listings/" + path + ".txt");
    EXPECT_FALSE(scan.Scan().FormatError) << path << "\n" << out;
    if (exception == exceptions.end()) {
      EXPECT_EQ(FormatDateTime(date), FormatDateTime(NewestListed(json, lzh))) << path;
      ++checked;
    } else {
      const PackedDateTime by7z = NewestBy7z(corpus + "/" + path);
      if (by7z >= 0) {
        EXPECT_EQ(FormatDateTime(date), FormatDateTime(by7z)) << path << " against 7z";
      }
    }
  }
  EXPECT_GT(checked, 150) << checked;
}

}  // namespace
}  // namespace dv
