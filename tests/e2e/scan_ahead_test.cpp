// Scanning ahead changes nothing a user sees: a run with workers gives the
// same output, the same dates and the same ZIP_CLN.CMD as a run on one
// thread, answers go to the archive asked about, a small limit on
// descriptors and the usual signals end or stop a run cleanly.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "testkit/files.h"
#include "testkit/zip_builder.h"
#include "testkit/program_harness.h"

namespace dv {
namespace {

namespace fs = std::filesystem;
using testkit::ProgramForm;
using testkit::ProgramHarness;
using testkit::RunOptions;
using testkit::RunResult;
using testkit::TempFolder;

using Dates = std::map<std::string, fs::file_time_type>;

Dates DatesOf(const fs::path& root) {
  Dates dates;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file() && !e.is_symlink()) dates[fs::relative(e.path(), root).string()] = e.last_write_time();
  return dates;
}

void PutBack(const fs::path& root, const Dates& dates) {
  for (const auto& [name, when] : dates) fs::last_write_time(root / name, when);
}

// Takes the files out of the host's cache (where the file system lets it),
// so that the run meets them as on a first run over a collection.
void Uncache(const Dates& files, const fs::path& root) {
  for (const auto& file : files) {
    const int fd = open((root / file.first).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    fdatasync(fd);
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
  }
}

// Enough archives of every kind, in several folders, for the workers to run
// ahead; among them what they must pass over: empty files, dot names, a
// link, a FIFO, a folder named like an archive.
class ScanAheadRun : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* const samples[] = {"plain.zip", "OLD.ZIP",  "bla.arj",       "unix.arj",  "comment.rar",
                                   "level1.lzh", "lzhsfx.exe", "dirs-only.zip", "empty.zip"};
    int n = 0;
    for (const char* folder : {"", "a/", "a/deep/", "b/"}) {
      for (int copy = 0; copy < 12; ++copy) {
        for (const char* sample : samples) {
          const fs::path to = tree_.Path() / (std::string(folder) + "F" + std::to_string(n++) + "_" + sample);
          fs::create_directories(to.parent_path());
          fs::copy_file(fs::path(DALVOREN_EXAMPLES) / sample, to);
        }
      }
    }
    tree_.Write("a/EMPTY.ZIP");
    // A /V listing longer than a scan ahead may gather: the walk scans it
    // again through the same descriptor.
    std::vector<testkit::ZipMember> many;
    for (int i = 0; i < 30000; ++i) many.push_back({"member" + std::to_string(i), testkit::Packed(2001, 1, 1) + i % 999});
    const testkit::Bytes big = testkit::BuildZip(many);
    tree_.Write("b/BIG.ZIP", std::string(big.begin(), big.end()));
    tree_.Write("a/.hidden.zip", testkit::ReadText(fs::path(DALVOREN_EXAMPLES) / "plain.zip"));
    tree_.MakeDir("b/FOLDER.ZIP");
    fs::create_symlink(tree_.Path() / "F0_plain.zip", tree_.Path() / "b" / "LINK.ZIP");
    ASSERT_EQ(mkfifo((tree_.Path() / "a" / "PIPE.ZIP").c_str(), 0644), 0);
  }

  // threads "": the default; "1": the walk alone; "ra0": DALVOREN_READAHEAD=0.
  RunResult Run(std::vector<std::string> args, const std::string& threads,
                std::vector<std::string> wrapper = {}) {
    RunOptions options;
    options.Args = std::move(args);
    options.Args.push_back(ProgramForm(tree_.Path()));
    if (threads == "ra0")
      options.Env = {{"DALVOREN_READAHEAD", "0"}};
    else if (!threads.empty())
      options.Env = {{"DALVOREN_THREADS", threads}};
    options.Wrapper = std::move(wrapper);
    options.WorkDir = tree_.Path();
    Uncache(DatesOf(tree_.Path()), tree_.Path());
    RunResult run = program_.Run(options);
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_FALSE(run.TimedOut);
    return run;
  }

  TempFolder tree_;
  ProgramHarness program_;
};

TEST_F(ScanAheadRun, SameOutputDatesAndCleanupFileOnOneThreadAndAhead) {
  const Dates before = DatesOf(tree_.Path());
  const fs::path cleanup = program_.Dir() / "ZIP_CLN.CMD";

  const RunResult listedAlone = Run({"/S", "/V", "/D", "/LO"}, "1");
  const std::string cleanupAlone = testkit::ReadText(cleanup);
  EXPECT_NE(cleanupAlone.find("CALL"), std::string::npos) << "the tree holds suspects";
  // Three runs ahead in a row, and the setting that turns it off: the order
  // never depends on which worker is done first.
  for (const std::string threads : {"", "", "", "ra0", "2"}) {
    const RunResult listed = Run({"/S", "/V", "/D", "/LO"}, threads);
    EXPECT_EQ(listed.Output, listedAlone.Output) << threads;
    EXPECT_EQ(testkit::ReadText(cleanup), cleanupAlone) << threads;
  }
  EXPECT_EQ(DatesOf(tree_.Path()), before) << "demonstration mode changes nothing";

  const RunResult redatedAlone = Run({"/S"}, "1");
  const Dates datesAlone = DatesOf(tree_.Path());
  EXPECT_NE(datesAlone, before) << "the run re-dated archives";
  for (const std::string threads : {"", "ra0"}) {
    PutBack(tree_.Path(), before);
    const RunResult redated = Run({"/S"}, threads);
    EXPECT_EQ(redated.Output, redatedAlone.Output) << threads;
    EXPECT_EQ(DatesOf(tree_.Path()), datesAlone) << threads;
  }

  // Twenty-four descriptors leave no room ahead: the run is the same.
  PutBack(tree_.Path(), before);
  const RunResult limited = Run({"/S"}, "", {"/bin/sh", "-c", "ulimit -n 24 && exec \"$0\" \"$@\""});
  EXPECT_EQ(limited.Output, redatedAlone.Output);
  EXPECT_EQ(DatesOf(tree_.Path()), datesAlone);
  // Forty: a few ahead.
  PutBack(tree_.Path(), before);
  const RunResult few = Run({"/S"}, "", {"/bin/sh", "-c", "ulimit -n 40 && exec \"$0\" \"$@\""});
  EXPECT_EQ(few.Output, redatedAlone.Output);
  EXPECT_EQ(DatesOf(tree_.Path()), datesAlone);
  // Room in the address space for no thread with a stack of 1 GiB: the
  // walk scans what no worker takes. (A sanitizer's shadow memory alone is
  // beyond such a limit.)
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return;
#endif
  PutBack(tree_.Path(), before);
  const RunResult fewThreads =
      Run({"/S"}, "33", {"/bin/sh", "-c", "ulimit -s 1048576 && ulimit -v 1048576 && exec \"$0\" \"$@\""});
  EXPECT_EQ(fewThreads.Output, redatedAlone.Output) << fewThreads.Errors;
  EXPECT_EQ(DatesOf(tree_.Path()), datesAlone);
}

// The journal too is the same ahead as on one thread, line for line: the
// lines the workers prepare, the one of a file scanned again by the walk
// (BIG.ZIP), of one the walk had to open itself (few descriptors), of
// files passed over, of changes and of a demonstration.
TEST_F(ScanAheadRun, SameJournalOnOneThreadAndAhead) {
  const Dates before = DatesOf(tree_.Path());
  TempFolder journals;
  // One name for every run, so that even the summary's command line is the
  // same; only the window's end, the run's clock, may differ.
  const fs::path journal = journals.Path() / "run.jsonl";
  const auto journalled = [&](std::vector<std::string> args, const std::string& threads,
                              std::vector<std::string> wrapper = {}) {
    PutBack(tree_.Path(), before);
    fs::remove(journal);
    args.push_back("--journal=" + journal.string());
    Run(args, threads, std::move(wrapper));
    std::string text = testkit::ReadText(journal);
    const size_t until = text.find("\"until\":\"");
    if (until != std::string::npos) text.erase(until, text.find('"', until + 9) + 1 - until);
    return text;
  };
  for (const std::vector<std::string>& args : {std::vector<std::string>{"/S"}, {"/S", "/D"}}) {
    const std::string alone = journalled(args, "1");
    const bool demo = args.size() > 1;
    ASSERT_EQ(alone.find("\"changed\":true") == std::string::npos, demo) << "only /S re-dates archives";
    for (const std::string threads : {"", "", "2", "ra0"}) {
      EXPECT_EQ(journalled(args, threads), alone) << threads << " " << args.back();
    }
    EXPECT_EQ(journalled(args, "", {"/bin/sh", "-c", "ulimit -n 24 && exec \"$0\" \"$@\""}), alone);
    EXPECT_EQ(journalled(args, "", {"/bin/sh", "-c", "ulimit -n 40 && exec \"$0\" \"$@\""}), alone);
  }
  PutBack(tree_.Path(), before);
}

// /A while the workers scan ahead: each answer applies to the archive it
// was asked about.
TEST(ScanAheadQuestions, EachAnswerGoesToTheArchiveAsked) {
  TempFolder tree;
  constexpr int kArchives = 60;
  for (int i = 0; i < kArchives; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "Q%03d.ZIP", i);
    fs::copy_file(fs::path(DALVOREN_EXAMPLES) / "plain.zip", tree.Path() / name);
  }
  const Dates before = DatesOf(tree.Path());
  ProgramHarness program;
  RunOptions options;
  options.Mode = testkit::Console::Terminal;
  options.Args = {"/A", ProgramForm(tree.Path())};
  options.TimeoutSeconds = 30;
  // Yes to every third, no to the others.
  for (int i = 0; i < kArchives; ++i) options.Keys.push_back({"ndern ? Yes/No,ESC", 20, i % 3 == 0 ? "y" : "n"});
  const RunResult run = program.Run(options);
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_TRUE(run.KeysAllTyped);
  EXPECT_TRUE(run.TerminalRestored);
  const Dates after = DatesOf(tree.Path());
  for (int i = 0; i < kArchives; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "Q%03d.ZIP", i);
    EXPECT_EQ(after.at(name) != before.at(name), i % 3 == 0) << name;
  }
}

// A run on many archives, its output in a file, that a signal meets while
// the workers scan ahead.
class SignalledRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tree_ = new TempFolder;
    for (int folder = 0; folder < 10; ++folder)
      for (int i = 0; i < 400; ++i) {
        const fs::path to = tree_->Path() / ("D" + std::to_string(folder)) / ("S" + std::to_string(i) + ".ZIP");
        fs::create_directories(to.parent_path());
        fs::copy_file(fs::path(DALVOREN_EXAMPLES) / "plain.zip", to);
      }
  }
  static void TearDownTestSuite() {
    delete tree_;
    tree_ = nullptr;
  }

  // Starts the program (/S /D /V over the tree, standard output to
  // `output`); its process id.
  pid_t Start(const fs::path& output) {
    const std::string tree = ProgramForm(tree_->Path());
    const std::string binary = program_.Binary().string();
    const pid_t pid = fork();
    if (pid == 0) {
      setsid();
      const int in = open("/dev/null", O_RDONLY), out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(in, 0);
      dup2(out, 1);
      dup2(out, 2);
      unsetenv("DALVOREN_THREADS");
      unsetenv("DALVOREN_READAHEAD");
      execl(binary.c_str(), binary.c_str(), tree.c_str(), "/S", "/D", "/V", static_cast<char*>(nullptr));
      _exit(127);
    }
    return pid;
  }

  // Waits for the process to end or stop, at most ten seconds; its status,
  // or -1 when it did neither.
  static int Await(pid_t pid, int flags = 0) {
    for (int i = 0; i < 1000; ++i) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG | flags) == pid) return status;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
  }

  static TempFolder* tree_;
  ProgramHarness program_;
  TempFolder out_;
};
TempFolder* SignalledRun::tree_ = nullptr;

TEST_F(SignalledRun, InterruptAndTerminateEndTheRunAtOnce) {
  for (const int sig : {SIGINT, SIGTERM}) {
    const pid_t pid = Start(out_.Path() / "out.txt");
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    kill(pid, sig);
    const int status = Await(pid);
    ASSERT_NE(status, -1) << "signal " << sig << ": the run did not end";
    // Ended by the signal, or done before it came.
    EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == sig) || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
        << sig;
  }
}

TEST_F(SignalledRun, AStoppedRunGoesOnAsIfNothingHappened) {
  // The same run without a stop, for the output.
  const pid_t first = Start(out_.Path() / "plain.txt");
  ASSERT_EQ(Await(first), 0);
  const pid_t pid = Start(out_.Path() / "stopped.txt");
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  kill(pid, SIGTSTP);
  const int stopped = Await(pid, WUNTRACED);
  ASSERT_NE(stopped, -1);
  if (WIFSTOPPED(stopped)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(pid, SIGCONT);
    const int status = Await(pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
  } else {
    EXPECT_TRUE(WIFEXITED(stopped) && WEXITSTATUS(stopped) == 0) << "done before the stop came";
  }
  EXPECT_EQ(testkit::ReadText(out_.Path() / "stopped.txt"), testkit::ReadText(out_.Path() / "plain.txt"));
}

}  // namespace
}  // namespace dv
