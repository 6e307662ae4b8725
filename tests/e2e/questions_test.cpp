// The questions at a pseudo-terminal, typed into as a user would, and
// without any terminal at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "testkit/program_harness.h"

namespace dv {
namespace {

namespace fs = std::filesystem;
using testkit::Console;
using testkit::KeyStep;
using testkit::ProgramHarness;
using testkit::RunOptions;
using testkit::RunResult;
using testkit::TempFolder;

const std::string kCancel = "Abbrechen ? Yes/No,ESC";
const std::string kChangeTail = "ndern ? Yes/No,ESC";  // behind an umlaut in any charset
const std::string kCursorUp = "\x1b[A";

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A folder of real archives whose dates differ from their newest members',
// so that every one of them is reported.
class CancelQuestion : public ::testing::Test {
 protected:
  static constexpr int kArchives = 1500;
  static void SetUpTestSuite() {
    tree_ = new TempFolder;
    const fs::path sample = fs::path(DALVOREN_EXAMPLES) / "plain.zip";
    for (int i = 0; i < kArchives; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "A%04d.ZIP", i);
      fs::copy_file(sample, tree_->Path() / name);
    }
  }
  static void TearDownTestSuite() {
    delete tree_;
    tree_ = nullptr;
  }

  // A run in demonstration mode over the folder: a key is typed while the
  // program is held at its output, then `steps` follow.
  RunResult RunWithKeyDuringWalk(const std::string& trigger, std::vector<KeyStep> steps) {
    RunOptions options;
    options.Mode = Console::Terminal;
    options.Args = {"/D", "/V", testkit::ProgramForm(tree_->Path())};
    options.Keys.push_back({"ZIP: ", 300, trigger, true});
    options.TimeoutSeconds = 15;
    options.Keys.insert(options.Keys.end(), steps.begin(), steps.end());
    RunResult run = program_.Run(options);
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_FALSE(run.TimedOut);
    EXPECT_TRUE(run.KeysAllTyped) << run.Output.substr(0, 2000);
    EXPECT_TRUE(run.TerminalRestored);
    return run;
  }

  static TempFolder* tree_;
  ProgramHarness program_;
};
TempFolder* CancelQuestion::tree_ = nullptr;

TEST_F(CancelQuestion, YesOrEscAtTheCancelQuestionEndsTheRunAtOnce) {
  for (const std::string answer : {"Y", "y", "J", "j", "\x1b"}) {
    const RunResult run = RunWithKeyDuringWalk("x", {{kCancel, 50, answer}});
    // Nothing follows the question: no line end, no further report.
    ASSERT_GE(run.Output.size(), kCancel.size());
    EXPECT_EQ(run.Output.substr(run.Output.size() - kCancel.size()), kCancel)
        << "answer " << static_cast<int>(answer[0]);
    EXPECT_LT(Count(run.Output, "ZIP: "), static_cast<size_t>(kArchives));
  }
}

TEST_F(CancelQuestion, NoContinuesOnANewLineAndTheWalkCompletes) {
  const RunResult run = RunWithKeyDuringWalk(" ", {{kCancel, 50, "n"}});
  EXPECT_EQ(Count(run.Output, kCancel), 1u);
  EXPECT_NE(run.Output.find(kCancel + "\n"), std::string::npos);
  EXPECT_EQ(Count(run.Output, "ZIP: "), static_cast<size_t>(kArchives));
}

// Keys typed ahead (the one that made the walk ask among them) never answer,
// and keys that are no answer are swallowed without a trace.
TEST_F(CancelQuestion, OnlyAnAnswerTypedAfterTheQuestionCounts) {
  const RunResult run = RunWithKeyDuringWalk(
      "yyj\x1b", {{kCancel, 100, kCursorUp + "5 \r\xC3\xA4q" + kCursorUp}, {"", 300, "N"}});
  EXPECT_NE(run.Output.find(kCancel + "\n"), std::string::npos) << "something echoed";
  EXPECT_EQ(Count(run.Output, "ZIP: "), static_cast<size_t>(kArchives));
}

// With stdout in a file the questions still reach the terminal's keys. The
// change question (/A) holds the walk; the key typed behind its answer is
// waiting at the next file and brings the cancel question.
TEST_F(CancelQuestion, QuestionsWorkWhileStdoutGoesToAFile) {
  TempFolder few;
  for (const char* name : {"A.ZIP", "B.ZIP", "C.ZIP"})
    fs::copy_file(fs::path(DALVOREN_EXAMPLES) / "plain.zip", few.Path() / name);
  RunOptions options;
  options.Mode = Console::TerminalStdoutToFile;
  options.Args = {"/A", "/D", testkit::ProgramForm(few.Path())};
  options.Keys = {{kChangeTail, 50, "nk"}, {kCancel, 50, "n"}, {kChangeTail, 50, "n"},
                  {kChangeTail, 50, "n"}};
  const RunResult run = program_.Run(options);
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_TRUE(run.KeysAllTyped) << run.Output;
  EXPECT_TRUE(run.TerminalRestored);
  EXPECT_EQ(Count(run.Output, kChangeTail), 3u) << run.Output;
  EXPECT_EQ(Count(run.Output, kCancel + "\n"), 1u) << run.Output;
  EXPECT_EQ(run.Errors, "") << "the terminal itself shows nothing";

  options.Keys = {{kChangeTail, 50, "nk"}, {kCancel, 50, "\x1b"}};
  const RunResult cancelled = program_.Run(options);
  EXPECT_EQ(cancelled.ExitCode, 0);
  EXPECT_TRUE(cancelled.TerminalRestored);
  ASSERT_GE(cancelled.Output.size(), kCancel.size());
  EXPECT_EQ(cancelled.Output.substr(cancelled.Output.size() - kCancel.size()), kCancel);
}

TEST(QuestionWithoutTerminal, EveryQuestionIsAnsweredNo) {
  TempFolder few;
  for (const char* name : {"A.ZIP", "B.ZIP"})
    fs::copy_file(fs::path(DALVOREN_EXAMPLES) / "plain.zip", few.Path() / name);
  const fs::file_time_type before = fs::last_write_time(few.Path() / "A.ZIP");
  ProgramHarness program;
  RunOptions options;
  options.Args = {"/A", testkit::ProgramForm(few.Path())};
  options.TimeoutSeconds = 10;
  const RunResult run = program.Run(options);
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(Count(run.Output, kChangeTail + "\n"), 2u) << run.Output;
  EXPECT_EQ(fs::last_write_time(few.Path() / "A.ZIP"), before) << "changed without a yes";
}

}  // namespace
}  // namespace dv
