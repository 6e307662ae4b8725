// The change question (/A) at a pseudo-terminal: Y re-dates, N leaves the
// archive alone, Esc ends the whole run at once.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "testkit/program_harness.h"
#include "testkit/files.h"

namespace dv {
namespace {

namespace fs = std::filesystem;
using testkit::Console;
using testkit::ProgramHarness;
using testkit::RunOptions;
using testkit::RunResult;
using testkit::TempFolder;

const std::string kQuestion = "\xC3\x84ndern ? Yes/No,ESC";  // as a UTF-8 terminal shows it

// plain.zip's newest member, BETA.TXT, is dated 09.09.2007-21:45:30; the
// harness runs the program with TZ=UTC.
fs::file_time_type NewestMemberTime() {
  const auto utc = std::chrono::system_clock::from_time_t(1189374330);
  return fs::file_time_type::clock::now() +
         std::chrono::duration_cast<fs::file_time_type::duration>(utc - std::chrono::system_clock::now());
}

bool SameSecond(fs::file_time_type a, fs::file_time_type b) {
  return std::chrono::abs(a - b) < std::chrono::seconds(1);
}

class ChangeQuestion : public ::testing::Test {
 protected:
  void SetUp() override {
    // 0EMPTY.ZIP comes first and is a suspect, so the clean-up file has a
    // line before the questions begin.
    tree_.Write("0EMPTY.ZIP", testkit::ReadText(fs::path(DALVOREN_EXAMPLES) / "empty.zip"));
    for (const char* name : {"A.ZIP", "B.ZIP", "C.ZIP"}) {
      fs::copy_file(fs::path(DALVOREN_EXAMPLES) / "plain.zip", tree_.Path() / name);
      fs::last_write_time(tree_.Path() / name, before_);
    }
  }

  RunResult RunAnswering(std::vector<std::string> args, const std::vector<std::string>& answers) {
    RunOptions options;
    options.Mode = Console::Terminal;
    options.Args = std::move(args);
    options.Args.push_back(testkit::ProgramForm(tree_.Path()));
    for (const std::string& key : answers) options.Keys.push_back({kQuestion, 50, key});
    options.TimeoutSeconds = 15;
    RunResult run = program_.Run(options);
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_FALSE(run.TimedOut);
    EXPECT_TRUE(run.KeysAllTyped) << run.Output;
    EXPECT_TRUE(run.TerminalRestored);
    return run;
  }

  fs::file_time_type DateOf(const char* name) const { return fs::last_write_time(tree_.Path() / name); }

  TempFolder tree_;
  ProgramHarness program_;
  const fs::file_time_type before_ = fs::file_time_type::clock::now() - std::chrono::hours(1);
};

TEST_F(ChangeQuestion, YesChangesNoKeepsEscEndsTheRunAtOnce) {
  const RunResult run = RunAnswering({"/A", "/LO"}, {"j", "n", "\x1b"});
  EXPECT_TRUE(SameSecond(DateOf("A.ZIP"), NewestMemberTime()));
  EXPECT_EQ(DateOf("B.ZIP"), before_);
  EXPECT_EQ(DateOf("C.ZIP"), before_);

  // After Y and N the line is ended; after Esc nothing more is written:
  // no line end, no count line.
  const std::string tail = kQuestion + "\n";
  EXPECT_NE(run.Output.find("BETA.TXT\n" + tail + "ZIP: "), std::string::npos) << run.Output;
  ASSERT_GE(run.Output.size(), kQuestion.size());
  EXPECT_EQ(run.Output.substr(run.Output.size() - kQuestion.size()), kQuestion) << run.Output;
  EXPECT_EQ(run.Output.find("Anzahl"), std::string::npos);

  // The suspect met before the Esc stays in the clean-up file.
  const std::string log = testkit::ReadText(program_.Dir() / "ZIP_CLN.CMD");
  std::string dir = testkit::ProgramForm(tree_.Path()) + "\\";
  for (char& c : dir) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));  // as typed: upper-cased
  EXPECT_NE(log.find("ZIP_WORK 2 " + dir + " 0EMPTY.ZIP\r\n"), std::string::npos) << log;
}

TEST_F(ChangeQuestion, NoStillClassifiesAndDemoModeNeverChanges) {
  const RunResult no = RunAnswering({"/A", "/LO"}, {"N", "N", "N"});
  for (const char* name : {"A.ZIP", "B.ZIP", "C.ZIP"}) EXPECT_EQ(DateOf(name), before_) << name;
  // Only the empty archive is a suspect: archives whose members counted are
  // not, whatever the answer was.
  EXPECT_NE(no.Output.find("Anzahl \"suspekter\" Dateien : 1\n"), std::string::npos) << no.Output;

  RunAnswering({"/A", "/D"}, {"Y", "y", "J"});
  for (const char* name : {"A.ZIP", "B.ZIP", "C.ZIP"}) EXPECT_EQ(DateOf(name), before_) << name;
}

}  // namespace
}  // namespace dv
