// The end of a run: the count of suspects, the clean-up file and the
// command interpreter, as the real program does them.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "testkit/arj_builder.h"
#include "testkit/files.h"
#include "testkit/program_harness.h"

namespace dv {
namespace {

namespace fs = std::filesystem;
using testkit::LineAfter;
using testkit::ProgramForm;
using testkit::ProgramHarness;
using testkit::RunOptions;
using testkit::RunResult;
using testkit::TempFolder;

const std::string kCountPrefix = "Anzahl \"suspekter\" Dateien : ";

// Two suspects (files of length 0 named like archives) and a harmless file.
class EndOfRun : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.Write("OLD.ZIP");
    tree_.Write("sub/EMPTY.ARJ");
    tree_.Write("notes.txt", "text");
  }
  RunResult Run(std::vector<std::string> args,
                std::vector<std::pair<std::string, std::string>> env = {}, int exitCode = 0) {
    RunOptions options;
    options.Args = std::move(args);
    options.Args.push_back(ProgramForm(tree_.Path()));
    options.Env = std::move(env);
    options.WorkDir = tree_.Path();
    RunResult run = program_.Run(options);
    EXPECT_EQ(run.ExitCode, exitCode) << run.Output;
    return run;
  }
  fs::path CleanupFile() const { return program_.Dir() / "ZIP_CLN.CMD"; }

  TempFolder tree_;
  ProgramHarness program_;
};

TEST_F(EndOfRun, CountLineOnlyWithALogAndSuspects) {
  RunResult run = Run({"/S", "/LO"});
  EXPECT_EQ(LineAfter(run.Output, kCountPrefix), "2") << run.Output;
  EXPECT_EQ(testkit::SplitLines(run.Output).back(), kCountPrefix + "2") << "the last line";

  run = Run({"/S"});
  EXPECT_EQ(run.Output.find("Anzahl"), std::string::npos) << "no log, no count";
  fs::remove(tree_.Path() / "OLD.ZIP");
  fs::remove(tree_.Path() / "sub" / "EMPTY.ARJ");
  run = Run({"/LO", "/S"});
  EXPECT_EQ(run.Output.find("Anzahl"), std::string::npos) << "nothing written, no count";
}

// A script stands in for the interpreter: it records its arguments and the
// clean-up file as it finds it, which must be complete by then.
TEST_F(EndOfRun, ExecuteRunsTheInterpreterOnTheFinishedFile) {
  const fs::path script = program_.Dir() / "interpreter.sh";
  const fs::path seen = program_.Dir() / "seen.txt";
  {
    std::ofstream out(script);
    out << "#!/bin/sh\necho \"$# $1 $2 $3 $4 $(pwd)\" > '" << seen.string() << "'\ncat '"
        << CleanupFile().string() << "' >> '" << seen.string() << "'\n";
  }
  fs::permissions(script, fs::perms::owner_all);
  const RunResult run = Run({"/X", "/S", "/LO"}, {{"COMSPEC", script.string()}});
  EXPECT_EQ(run.Output.find("Fehler Execute"), std::string::npos) << run.Output;
  const std::string log = testkit::ReadText(CleanupFile());
  EXPECT_NE(log.find("OLD.ZIP"), std::string::npos);
  // The file just written, by its full path, not one the current folder may hold.
  EXPECT_EQ(testkit::ReadText(seen),
            "4 /D /V:OFF /C " + CleanupFile().string() + " " + tree_.Path().string() + "\n" + log);
}

TEST_F(EndOfRun, InterpreterThatCannotStartIsReported) {
  for (const auto& env : std::vector<std::vector<std::pair<std::string, std::string>>>{
           {}, {{"COMSPEC", (tree_.Path() / "no-such-program").string()}}}) {
    const RunResult run = Run({"/LO/X"}, env, 1);
    const std::vector<std::string> lines = testkit::SplitLines(run.Output);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], kCountPrefix + "1");
    const std::string number = LineAfter(run.Output, "Fehler Execute : ");
    EXPECT_EQ(lines.back(), "Fehler Execute : " + number);
    EXPECT_NE(number, "0");
    EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << number;
  }
}

// Which of the two log options holds: inside one word /LA wins, across words
// the later one.
TEST_F(EndOfRun, LogModeFromTheLastLogOption) {
  fs::remove(tree_.Path() / "OLD.ZIP");
  fs::remove(tree_.Path() / "sub" / "EMPTY.ARJ");
  const std::string earlier = "REM from an earlier run\r\n";
  const auto run = [&](std::vector<std::string> args) {
    std::ofstream(CleanupFile(), std::ios::binary) << earlier;
    Run(std::move(args));
    return testkit::ReadText(CleanupFile());
  };
  EXPECT_EQ(run({"/LO/LA"}), earlier) << "appended";
  EXPECT_EQ(run({"/LO", "/LA"}), earlier);
  EXPECT_EQ(run({"/LA", "/LO"}).compare(0, 11, "@ECHO OFF\r\n"), 0) << "overwritten";
  EXPECT_EQ(run({"/la/lo"}), earlier) << "/LA is looked for after /LO";
}

// The console speaks the host's line end, also for lines an archive's walk
// hands out in blocks; the batch file keeps CR LF, as a batch file must.
TEST(LineEnds, LfOnTheConsoleCrLfInTheCleanupFile) {
  TempFolder tree;
  tree.Write("OLD.ZIP");
  fs::copy_file(fs::path(DALVOREN_EXAMPLES) / "plain.zip", tree.Path() / "PLAIN.ZIP");
  // Three stray header-id bytes behind the last member: three lines of one
  // block, and a suspect.
  testkit::ArjEntry member;
  member.Date = testkit::Packed(2003, 2, 1, 4, 5, 6);
  const testkit::Bytes arj = testkit::Concat(
      {testkit::ArjMainHeader(), testkit::ArjHeader(member), testkit::Bytes(3, 0x60)});
  tree.Write("STRAY.ARJ", std::string(arj.begin(), arj.end()));
  ProgramHarness program;
  for (const testkit::Console mode : {testkit::Console::None, testkit::Console::Terminal}) {
    RunOptions options;
    options.Args = {ProgramForm(tree.Path()), "/V", "/D", "/LO"};
    options.Mode = mode;
    const RunResult run = program.Run(options);
    SCOPED_TRACE(mode == testkit::Console::None ? "pipe" : "terminal");
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Output.find('\r'), std::string::npos) << run.Output;
    EXPECT_NE(run.Output.find("\nSeek/Calc-Error...\nSeek/Calc-Error...\nSeek/Calc-Error...\n"),
              std::string::npos) << run.Output;
    EXPECT_EQ(LineAfter(run.Output, kCountPrefix), "2") << run.Output;
    EXPECT_EQ(run.Output.back(), '\n');

    const std::string log = testkit::ReadText(program.Dir() / "ZIP_CLN.CMD");
    size_t lines = 0;
    for (size_t at = log.find('\n'); at != std::string::npos; at = log.find('\n', at + 1), ++lines)
      EXPECT_TRUE(at > 0 && log[at - 1] == '\r') << "a bare LF at " << at;
    EXPECT_EQ(lines, 7u + 2u * 2u) << log;  // each CALL line behind its comment
    EXPECT_EQ(log.back(), '\n');
  }
}

// Far below the old 255-character limit the archive is still found and named
// whole in the clean-up file.
TEST(DeepTree, WalkedToTheBottomWithThePathHeldWhole) {
  TempFolder tree;
  std::string below;
  for (int level = 0; level < 300; ++level) below += "level/";
  tree.Write(below + "OLD.ZIP");
  ProgramHarness program;
  RunOptions options;
  const std::string start = ProgramForm(fs::canonical(tree.Path()));
  options.Args = {start, "/S", "/LO"};
  const RunResult run = program.Run(options);
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(LineAfter(run.Output, kCountPrefix), "1") << run.Output;

  std::string dir;
  for (char c : start) dir += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  dir += "\\";
  for (int level = 0; level < 300; ++level) dir += "level\\";
  const std::string log = testkit::ReadText(program.Dir() / "ZIP_CLN.CMD");
  EXPECT_NE(log.find(" 1 " + dir + " OLD.ZIP\r\n"), std::string::npos) << log.substr(log.size() - 200);
}

// A pipe closed by its reader ends the run as it ends find: by SIGPIPE (the
// shell's 141), the archives handled so far re-dated. Where SIGPIPE is
// ignored the run goes on to the end, and the lost output makes it a failure.
TEST(ExitStatus, AClosedPipeEndsTheRunAsItEndsFind) {
  TempFolder tree;
  constexpr int kArchives = 1500;  // far more report than a pipe holds
  std::vector<fs::path> archives;
  for (int i = 0; i < kArchives; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "A%04d.ZIP", i);
    archives.push_back(tree.Path() / name);
    fs::copy_file(fs::path(DALVOREN_EXAMPLES) / "plain.zip", archives.back());
  }
  struct Row {
    const char* Shell;  // what stands before the pipe
    int Status;
    bool AllReDated;
  };
  for (const Row& row : {Row{"", 141, false}, Row{"trap '' PIPE; ", 1, true}}) {
    const auto before = fs::last_write_time(archives.back());
    ProgramHarness program;
    RunOptions options;
    options.Wrapper = {"/bin/bash", "-c",
                       std::string(row.Shell) + "\"$@\" | head -c 100 >/dev/null; echo \"${PIPESTATUS[0]}\" >&2",
                       "bash"};
    options.Args = {ProgramForm(tree.Path())};
    const RunResult run = program.Run(options);
    SCOPED_TRACE(row.Shell);
    EXPECT_EQ(run.Errors, std::to_string(row.Status) + "\n");
    EXPECT_NE(fs::last_write_time(archives.front()), before) << "the first archive was not re-dated";
    if (row.AllReDated) {
      EXPECT_NE(fs::last_write_time(archives.back()), before);
    }
    for (const fs::path& archive : archives) fs::last_write_time(archive, before);
  }
}

}  // namespace
}  // namespace dv
