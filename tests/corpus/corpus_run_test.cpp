// The built program over the whole archive corpus and over damaged files:
// every run ends, exits 0, leaves every byte and mode as it was, and writes
// a clean-up file of the documented form.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>

#include "testkit/program_harness.h"
#include "testkit/files.h"

namespace dv {
namespace {

namespace fs = std::filesystem;
using testkit::ProgramForm;
using testkit::ProgramHarness;
using testkit::RunResult;

// A zone with summer time that needs no zone database.
constexpr char kZone[] = "CET-1CEST,M3.5.0,M10.5.0/3";

struct TimedRun {
  RunResult Result;
  double Seconds = 0;
};

// No terminal, standard input /dev/null, the zone above.
TimedRun RunTimed(const ProgramHarness& program, std::vector<std::string> args, double limit = 120) {
  testkit::RunOptions options;
  options.Args = std::move(args);
  options.Env = {{"TZ", kZone}};
  options.TimeoutSeconds = limit;
  const auto start = std::chrono::steady_clock::now();
  TimedRun r;
  r.Result = program.Run(options);
  r.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return r;
}

struct FileState {
  uint64_t Hash = 0;
  fs::perms Mode = fs::perms::none;
  fs::file_time_type Written;
};

uint64_t Fnv1a(const std::string& bytes) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  return h;
}

std::map<std::string, FileState> Snapshot(const fs::path& tree) {
  std::map<std::string, FileState> s;
  for (const auto& e : fs::recursive_directory_iterator(tree)) {
    if (!e.is_regular_file()) continue;
    FileState f;
    f.Hash = Fnv1a(testkit::ReadText(e.path()));
    f.Mode = e.status().permissions();
    f.Written = fs::last_write_time(e.path());
    s[fs::relative(e.path(), tree).string()] = f;
  }
  return s;
}

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

const std::string kCleanupHeader = std::string("@ECHO OFF\r\n") +
    "REM Parameterwerte (Namen aus DALVOREN.DAT wurden ignoriert)\r\n" +
    "REM 1 = Dateil\x84nge 0 \r\n" + "REM 2 = Keine Dateien gefunden\r\n" +
    "REM 3 = Archiv enth\x84lt nur Verzeichnisse\r\n" + "REM 4 = Gr\x94\xE1" +
    "enFehler/unbekannte Kennung oder ???\r\n" + "\r\n";

// Checks every line of ZIP_CLN.CMD and hands back the CALL lines. Each must
// call the work script beside the program with a reason 1-4, the folder of
// an archive of the tree (ending in '\') and the archive's name.
void CheckCleanupFile(const fs::path& home, const fs::path& tree, std::vector<std::string>& lines) {
  const std::string text = testkit::ReadText(home / "ZIP_CLN.CMD");
  EXPECT_EQ(kCleanupHeader.size(), 222u);
  EXPECT_EQ(text.compare(0, kCleanupHeader.size(), kCleanupHeader), 0) << "header";
  const std::string call = "CALL " + ProgramForm(home / "ZIP_WORK") + " ";
  const std::string treeDir = Upper(ProgramForm(tree)) + "\\";
  lines.clear();
  bool commented = false;
  size_t pos = kCleanupHeader.size();
  while (pos < text.size()) {
    const size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) {
      ADD_FAILURE() << "unterminated line at " << pos;
      break;
    }
    const std::string line = text.substr(pos, end - pos);
    pos = end + 2;
    SCOPED_TRACE(line);
    // Every CALL line comes behind the comment with its exact place.
    if (!commented && line.compare(0, 6, "REM @ ") == 0 && pos < text.size()) {
      commented = true;
      continue;
    }
    ASSERT_TRUE(commented) << "a CALL line without its comment";
    commented = false;
    lines.push_back(line);
    ASSERT_EQ(line.compare(0, call.size(), call), 0);
    ASSERT_GT(line.size(), call.size() + 2);
    const char reason = line[call.size()];
    EXPECT_TRUE(reason >= '1' && reason <= '4');
    EXPECT_EQ(line[call.size() + 1], ' ');
    const std::string rest = line.substr(call.size() + 2);
    const size_t split = rest.rfind("\\ ");  // a name never holds '\'
    ASSERT_NE(split, std::string::npos);
    const std::string dir = rest.substr(0, split + 1), name = rest.substr(split + 2);
    ASSERT_EQ(Upper(dir).compare(0, treeDir.size(), treeDir), 0);
    std::string below = dir.substr(treeDir.size());
    std::replace(below.begin(), below.end(), '\\', '/');
    const fs::path file = tree / below / name;
    EXPECT_TRUE(fs::is_regular_file(file));
    if (reason == '1') {
      EXPECT_EQ(fs::file_size(file), 0u);
    }
  }
}

class CorpusRun : public ::testing::Test {
 protected:
  testkit::TempFolder folder_;
  const fs::path base_ = folder_.Path();
  ProgramHarness program_;
  const fs::path home_ = fs::canonical(program_.Dir());
};

TEST_F(CorpusRun, WholeCorpusEndsAndChangesOnlyDates) {
  const fs::path corpus = DALVOREN_CORPUS;
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
  const fs::path tree = base_ / "tree";
  fs::create_directories(tree);
  // Folders made anew rather than copied: the corpus may be read-only, and
  // a copy of its folders' modes would shut out any user but root.
  for (const char* part : {"zip", "arj", "rar", "lzh", "sfx", "other"}) {
    fs::create_directories(tree / part);
    for (const auto& e : fs::recursive_directory_iterator(corpus / part)) {
      const fs::path to = tree / part / e.path().lexically_relative(corpus / part);
      if (e.is_directory()) fs::create_directories(to);
      else fs::copy_file(e.path(), to);
    }
  }
  std::ofstream(tree / "EMPTY.ZIP").close();  // a suspect of reason 1
  const auto before = Snapshot(tree);
  ASSERT_GT(before.size(), 500u);

  const TimedRun demo = RunTimed(program_, {ProgramForm(tree), "/S", "/V", "/LO", "/D"});
  EXPECT_EQ(demo.Result.ExitCode, 0) << demo.Result.Output.substr(0, 2000);
  EXPECT_LT(demo.Seconds, 60);
  // Member names of every sort, a terminal escape sequence among them.
  EXPECT_EQ(testkit::ControlBytesInsideLines(demo.Result.Output), "");
  const auto afterDemo = Snapshot(tree);
  for (const auto& [name, was] : before) {
    const FileState& now = afterDemo.at(name);
    EXPECT_EQ(now.Hash, was.Hash) << name;
    EXPECT_EQ(now.Mode, was.Mode) << name;
    EXPECT_EQ(now.Written, was.Written) << name << ": re-dated in demonstration mode";
  }
  std::vector<std::string> demoLines, realLines;
  CheckCleanupFile(home_, tree, demoLines);
  EXPECT_FALSE(demoLines.empty());

  const TimedRun real = RunTimed(program_, {ProgramForm(tree), "/S", "/V", "/LO"});
  EXPECT_EQ(real.Result.ExitCode, 0) << real.Result.Output.substr(0, 2000);
  EXPECT_LT(real.Seconds, 60);
  const auto afterReal = Snapshot(tree);
  size_t redated = 0;
  for (const auto& [name, was] : before) {
    const FileState& now = afterReal.at(name);
    EXPECT_EQ(now.Hash, was.Hash) << name;
    EXPECT_EQ(now.Mode, was.Mode) << name;
    if (now.Written != was.Written) ++redated;
  }
  EXPECT_GT(redated, 100u);
  // Suspects do not depend on whether dates are changed.
  CheckCleanupFile(home_, tree, realLines);
  EXPECT_EQ(realLines, demoLines);
}

// An ARJ whose one header is followed by 10 MiB in which no header id
// occurs: the walk searches byte by byte to the end, and must do so at a
// constant cost per byte.
TEST_F(CorpusRun, DamagedTenMebibyteArjIsWalkedInBoundedTime) {
  std::string arj = {'\x60', '\xEA'};
  std::string basic(30, '\0');
  basic[0] = 30;        // first header size
  basic[6] = 2;         // the archive's main header
  basic += "BIG.ARJ";
  basic += '\0';
  basic += '\0';        // no comment
  arj += static_cast<char>(basic.size());
  arj += '\0';
  arj += basic;
  arj += "\x11\x22\x33\x44";  // check value, both halves non-zero
  arj += std::string(2, '\0');
  std::mt19937 random(20240501);
  const size_t total = 10u << 20;
  while (arj.size() < total) {
    char c = static_cast<char>(random() & 0xFF);
    if (arj.back() == '\x60' && c == '\xEA') c = '\xEB';
    arj += c;
  }
  const fs::path dir = base_ / "big";
  fs::create_directories(dir);
  std::ofstream(dir / "BIG.ARJ", std::ios::binary).write(arj.data(), static_cast<std::streamsize>(arj.size()));
  const TimedRun r = RunTimed(program_, {ProgramForm(dir), "/D"});
  EXPECT_EQ(r.Result.ExitCode, 0);
  EXPECT_LT(r.Seconds, 30) << "walk over 10 MiB took " << r.Seconds << " s";
  EXPECT_EQ(testkit::ReadText(dir / "BIG.ARJ"), arj);
}

// Damaged copies of the sample archives, then an intact one: under /V every
// file shows up once, in name order, and the last one's report is there.
TEST_F(CorpusRun, VerboseOutputOverDamagedArchivesIsCompleteAndInOrder) {
  const fs::path examples = DALVOREN_EXAMPLES;
  const fs::path dir = base_ / "damaged";
  fs::create_directories(dir);
  std::vector<std::string> names, mayMiss;
  int n = 0;
  for (const char* sample : {"plain.zip", "bla.arj", "unix.arj", "comment.rar", "level1.lzh", "lzhsfx.exe"}) {
    const std::string bytes = testkit::ReadText(examples / sample);
    ASSERT_GT(bytes.size(), 60u) << sample;
    std::vector<std::string> damaged = {bytes.substr(0, bytes.size() / 3), bytes.substr(0, bytes.size() * 2 / 3),
                                        bytes.substr(0, bytes.size() - 1)};
    for (size_t step : {7u, 13u, 29u}) {  // a byte flipped every few bytes of the headers' region
      std::string flipped = bytes;
      for (size_t i = 5; i < flipped.size() && i < 400; i += step) flipped[i] = static_cast<char>(flipped[i] ^ 0x5A);
      damaged.push_back(flipped);
    }
    for (const std::string& d : damaged) {
      std::ostringstream name;
      name << "D" << (n < 10 ? "0" : "") << n << "_" << sample;
      ++n;
      std::ofstream(dir / name.str(), std::ios::binary).write(d.data(), static_cast<std::streamsize>(d.size()));
      // A damaged program may be passed over silently; every other file of
      // 20 bytes and more is examined.
      if (d.compare(0, 2, "MZ") == 0)
        mayMiss.push_back(Upper(name.str()));
      else
        names.push_back(Upper(name.str()));
    }
  }
  fs::copy_file(examples / "plain.zip", dir / "ZZ_INTACT.ZIP");
  names.push_back("ZZ_INTACT.ZIP");
  const RunResult r = RunTimed(program_, {ProgramForm(dir), "/V", "/D"}).Result;
  ASSERT_EQ(r.ExitCode, 0);
  std::vector<std::string> shown;
  std::string previous;
  size_t pos = 0, lastFile = 0;
  while (pos < r.Output.size()) {
    const size_t end = r.Output.find('\n', pos);
    ASSERT_NE(end, std::string::npos) << "output ends inside a line";
    const std::string line = r.Output.substr(pos, end - pos);
    ASSERT_EQ(line.find('\r'), std::string::npos) << "a carriage return";
    if (line.rfind("File : ", 0) == 0) {
      EXPECT_EQ(previous, "-------------------");
      shown.push_back(line.substr(line.rfind('\\') + 1));
      lastFile = pos;
    }
    previous = line;
    pos = end + 1;
  }
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
  EXPECT_EQ(std::adjacent_find(shown.begin(), shown.end()), shown.end()) << "a file shown twice";
  std::vector<std::string> examined;
  std::set_difference(shown.begin(), shown.end(), mayMiss.begin(), mayMiss.end(), std::back_inserter(examined));
  EXPECT_EQ(examined, names);
  const std::string tail = r.Output.substr(lastFile);
  EXPECT_NE(tail.find("ZIP: "), std::string::npos) << tail;
  EXPECT_NE(tail.find(" nach "), std::string::npos) << tail;
}

}  // namespace
}  // namespace dv
