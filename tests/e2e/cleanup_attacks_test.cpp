// A hostile neighbour who can make files in the scanned tree, against the
// clean-up pipeline with the shipped example ZIP_WORK and a quarantine: only
// the suspects the run found are ever moved. Each attack is tried with the
// file as written and again with its "REM @" comments deleted by hand, when
// the lines that more than one entry could fit are refused.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "testkit/files.h"
#include "testkit/program_harness.h"

namespace dv {
namespace {

namespace fs = std::filesystem;
using testkit::ProgramForm;
using testkit::ProgramHarness;
using testkit::ReadText;
using testkit::RunOptions;
using testkit::RunResult;
using testkit::SplitLines;
using testkit::TempFolder;

const std::string kExamples = DALVOREN_EXAMPLES;

std::string WithoutComments(const std::string& text) {
  std::string out;
  for (size_t from = 0, end; from < text.size(); from = end) {
    end = text.find('\n', from);
    end = end == std::string::npos ? text.size() : end + 1;
    if (text.compare(from, 6, "REM @ ") != 0) out += text.substr(from, end - from);
  }
  return out;
}

// Line numbers of the "Zeile n : ..." reports that hold `why`.
std::vector<std::string> Refused(const std::string& output, const std::string& why) {
  std::vector<std::string> numbers;
  for (const std::string& l : SplitLines(output))
    if (l.compare(0, 6, "Zeile ") == 0 && l.find(why) != std::string::npos)
      numbers.push_back(l.substr(6, l.find(' ', 6) - 6));
  return numbers;
}

class Attack : public ::testing::Test {
 protected:
  Attack() : base_(fs::canonical(baseFolder_.Path())), quarantine_(base_ / "quarantine") {
    program_.AddInterpreter();
    fs::copy_file(kExamples + "/ZIP_WORK", program_.Dir() / "ZIP_WORK");
    fs::create_directory(quarantine_);
  }
  fs::path CleanupFile() const { return program_.Dir() / "ZIP_CLN.CMD"; }
  // The run: `start` as the user types it, from the base folder.
  RunResult Log(const std::string& start) const {
    RunOptions options;
    options.Args = {start, "/S", "/LO"};
    options.WorkDir = base_;
    const RunResult run = program_.Run(options);
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    return run;
  }
  // dalvoren-cmd over the file, later, as the README suggests.
  RunResult Interpret() const {
    RunOptions options;
    options.Program = program_.Dir() / "dalvoren-cmd";
    options.Args = {"/C", CleanupFile().string()};
    options.WorkDir = base_;
    options.Env = {{"ZIP_WORK_QUARANTINE", quarantine_.string()}};
    return program_.Run(options);
  }
  std::map<std::string, std::string> Quarantined() const {
    std::map<std::string, std::string> moved;
    // The example keeps each suspect below the folders of its real path.
    for (const auto& e : fs::recursive_directory_iterator(quarantine_))
      if (e.is_regular_file()) moved[e.path().filename()] = ReadText(e.path());
    return moved;
  }
  void Put(const fs::path& path, const std::string& bytes) const {
    fs::create_directories((base_ / path).parent_path());
    std::ofstream(base_ / path, std::ios::binary) << bytes;
  }

  TempFolder baseFolder_;
  const fs::path base_;
  const fs::path quarantine_;
  ProgramHarness program_;
};

// The three attacks of one tree: an empty `what".zip` beside a valid
// `what?.zip`; a broken `"""""/thesis.zip` beside a valid `Отчёт/thesis.zip`;
// and, made after the walk, a folder `TREE` beside the start folder `tree`
// holding a valid archive named as a suspect below `tree` (the CALL line's
// start folder is upper-cased).
TEST_F(Attack, OnlyTheSuspectsAreMovedAndAmbiguousLinesAreRefused) {
  const std::string valid = ReadText(kExamples + "/plain.zip");
  const std::string broken = valid.substr(0, 60);
  const std::string cyrillic = "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82";  // Отчёт
  for (const bool deleteComments : {false, true}) {
    SCOPED_TRACE(deleteComments ? "comments deleted" : "as written");
    fs::remove_all(base_ / "tree");
    fs::remove_all(base_ / "TREE");
    for (const auto& e : fs::directory_iterator(quarantine_)) fs::remove_all(e.path());
    Put("tree/what\".zip", "");
    Put("tree/what?.zip", valid);
    Put("tree/\"\"\"\"\"/thesis.zip", broken);
    Put("tree/" + cyrillic + "/thesis.zip", valid);
    Put("tree/old.zip", "");
    const RunResult run = Log("tree");
    EXPECT_NE(run.Output.find("Anzahl \"suspekter\" Dateien : 3"), std::string::npos) << run.Output;
    Put("TREE/old.zip", valid);
    if (deleteComments) {
      const std::string text = WithoutComments(ReadText(CleanupFile()));
      std::ofstream(CleanupFile(), std::ios::binary) << text;
    }

    const RunResult cmd = Interpret();
    const std::map<std::string, std::string> moved = Quarantined();
    if (!deleteComments) {
      EXPECT_EQ(cmd.ExitCode, 0) << cmd.Output;
      EXPECT_EQ(moved, (std::map<std::string, std::string>{
                           {"what\".zip", ""}, {"thesis.zip", broken}, {"old.zip", ""}}))
          << cmd.Output;
    } else {
      EXPECT_EQ(cmd.ExitCode, 1);
      EXPECT_EQ(Refused(cmd.Output, "nicht eindeutig").size(), 3u) << cmd.Output;
      EXPECT_TRUE(moved.empty()) << cmd.Output;
    }
    for (const char* kept : {"tree/what?.zip", "TREE/old.zip"}) EXPECT_EQ(ReadText(base_ / kept), valid) << kept;
    EXPECT_EQ(ReadText(base_ / "tree" / cyrillic / "thesis.zip"), valid);
  }
}

// Between the run and dalvoren-cmd, a folder, a file or the start folder is
// swapped for a link to the outside, for something of another kind, or
// taken away: every such line is refused, nothing outside is moved.
TEST_F(Attack, WhatChangedAfterTheRunIsRefused) {
  TempFolder outsideFolder;
  const fs::path outside = fs::canonical(outsideFolder.Path());
  std::ofstream(outside / "e.zip");
  fs::create_directory(outside / "sub");
  std::ofstream(outside / "sub" / "s.zip");
  const std::string valid = ReadText(kExamples + "/plain.zip");
  struct Case {
    const char* what;
    std::string change;  // shell words run in the base folder after the run
    const char* why;
    std::set<std::string> unchanged;  // the suspect that may still be moved
  };
  const std::vector<Case> cases = {
      {"folder swapped for a link", "rm -r tree/sub && ln -s '" + outside.string() + "/sub' tree/sub", "ein Link",
       {"e.zip"}},
      {"file swapped for a link", "rm tree/e.zip && ln -s '" + outside.string() + "/e.zip' tree/e.zip", "ein Link",
       {"s.zip"}},
      {"file now holds data", "cp '" + kExamples + "/plain.zip' tree/e.zip", "keine Datei f\xC3\xBCr Grund 1",
       {"s.zip"}},
      {"file now a folder", "rm tree/e.zip && mkdir tree/e.zip", "keine Datei f\xC3\xBCr Grund 1", {"s.zip"}},
      {"folder gone", "rm -r tree/sub", "nicht gefunden", {"e.zip"}},
      {"start folder now a file", "rm -r tree && touch tree", "nicht gefunden", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(base_ / "tree");
    Put("tree/e.zip", "");
    Put("tree/sub/s.zip", "");
    Log("tree");
    const std::string comment = "REM @ tree/ sub s.zip";
    EXPECT_NE(ReadText(CleanupFile()).find(comment + "\r\nCALL "), std::string::npos) << ReadText(CleanupFile());
    ASSERT_EQ(std::system(("cd '" + base_.string() + "' && " + c.change).c_str()), 0);
    const RunResult cmd = Interpret();
    EXPECT_EQ(cmd.ExitCode, 1) << cmd.Output;
    EXPECT_FALSE(Refused(cmd.Output, c.why).empty()) << cmd.Output;
    EXPECT_TRUE(fs::exists(outside / "e.zip"));
    EXPECT_TRUE(fs::exists(outside / "sub" / "s.zip"));
    std::set<std::string> moved;
    for (const auto& e : fs::recursive_directory_iterator(quarantine_))
      if (e.is_regular_file()) moved.insert(e.path().filename());
    EXPECT_EQ(moved, c.unchanged) << cmd.Output;
    for (const auto& e : fs::directory_iterator(quarantine_)) fs::remove_all(e.path());
    fs::remove_all(base_ / "tree");
  }
  fs::remove_all(quarantine_);
  fs::create_directory(quarantine_);

  // A start path that is itself a link is the user's: followed by the run
  // and by dalvoren-cmd alike.
  Put("real/e.zip", "");
  fs::create_directory_symlink(base_ / "real", base_ / "named");
  Log("named");
  const RunResult cmd = Interpret();
  EXPECT_EQ(cmd.ExitCode, 0) << cmd.Output;
  EXPECT_TRUE(fs::exists(quarantine_.string() + (base_ / "real" / "e.zip").string())) << cmd.Output;
}

// Every byte from 0x01 to 0xFF in folder and file names (the ones a name
// can hold; a name with '\' is never delivered), invalid UTF-8, names 850
// lacks and case twins, all in one folder so that their 850 forms collide:
// ZIP_WORK gets the exact bytes of every suspect, never another file's.
TEST_F(Attack, EveryByteOfEveryNameReachesZipWork) {
  const fs::path record = base_ / "record";
  // Arguments end in NUL: a name may hold a line end.
  std::ofstream(program_.Dir() / "ZIP_WORK", std::ios::binary)
      << "#!/bin/sh\nprintf '%s\\000%s\\000%s\\000' \"$1\" \"$2\" \"$3\" >> '" << record.string() << "'\n";
  fs::permissions(program_.Dir() / "ZIP_WORK", fs::perms::owner_all);
  std::set<std::vector<std::string>> expected;
  const auto suspect = [&](const std::string& folder, const std::string& name) {
    Put("tree/" + folder + "/" + name, "");
    expected.insert({"1", "tree/" + folder + "/", name});  // the start as the user typed it
  };
  for (int b = 1; b < 256; ++b) {
    if (b == '/' || b == '\\') continue;
    const std::string byte(1, static_cast<char>(b));
    suspect("d" + byte, "f" + byte + ".zip");
  }
  suspect("\xFF\xFE", "\xC3.zip");                               // invalid UTF-8
  suspect("\xE6\x97\xA5\xE6\x9C\xAC", "\xE4\xB8\xAD.zip");       // 日本, 中
  suspect("\xE4\xB8\xAD\xE5\x9B\xBD", "\xE6\x97\xA5.zip");       // 中国, 日
  suspect("twins", "a.zip");
  suspect("twins", "A.ZIP");
  suspect("TWINS", "a.zip");
  const RunResult run = Log("tree");
  EXPECT_NE(run.Output.find("Dateien : " + std::to_string(expected.size())), std::string::npos) << run.Output;
  const RunResult cmd = Interpret();
  EXPECT_EQ(cmd.ExitCode, 0) << cmd.Output;
  const std::string got = ReadText(record);
  std::set<std::vector<std::string>> calls;
  std::vector<std::string> call;
  size_t count = 0;
  for (size_t from = 0, end; (end = got.find('\0', from)) != std::string::npos; from = end + 1) {
    call.push_back(got.substr(from, end - from));
    if (call.size() == 3) {
      calls.insert(call);
      call.clear();
      ++count;
    }
  }
  EXPECT_EQ(count, expected.size()) << "each suspect once";
  EXPECT_EQ(calls, expected);
}

}  // namespace
}  // namespace dv
