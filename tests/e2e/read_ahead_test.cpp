// The read-ahead only warms the host's cache: a run with it gives the same
// output, the same dates and the same ZIP_CLN.CMD as a run without it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "testkit/files.h"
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
// so that the run meets them as on a first run over a collection, and the
// read-ahead wakes.
void Uncache(const Dates& files, const fs::path& root) {
  for (const auto& file : files) {
    const int fd = open((root / file.first).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    fdatasync(fd);
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
  }
}

// Enough archives of every kind, in several folders, for the read-ahead to
// start; among them what it must pass over: empty files, dot names, a link,
// a FIFO, a folder named like an archive.
class ReadAheadRun : public ::testing::Test {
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
    tree_.Write("a/.hidden.zip", testkit::ReadText(fs::path(DALVOREN_EXAMPLES) / "plain.zip"));
    tree_.MakeDir("b/FOLDER.ZIP");
    fs::create_symlink(tree_.Path() / "F0_plain.zip", tree_.Path() / "b" / "LINK.ZIP");
    ASSERT_EQ(mkfifo((tree_.Path() / "a" / "PIPE.ZIP").c_str(), 0644), 0);
  }

  RunResult Run(std::vector<std::string> args, bool readAhead) {
    RunOptions options;
    options.Args = std::move(args);
    options.Args.push_back(ProgramForm(tree_.Path()));
    options.Env = {{"DALVOREN_READAHEAD", readAhead ? "1" : "0"}};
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

TEST_F(ReadAheadRun, SameOutputDatesAndCleanupFileWithAndWithout) {
  const Dates before = DatesOf(tree_.Path());
  const fs::path cleanup = program_.Dir() / "ZIP_CLN.CMD";

  const RunResult listedWithout = Run({"/S", "/V", "/D", "/LO"}, false);
  const std::string cleanupWithout = testkit::ReadText(cleanup);
  const RunResult listedWith = Run({"/S", "/V", "/D", "/LO"}, true);
  EXPECT_EQ(listedWith.Output, listedWithout.Output);
  EXPECT_EQ(testkit::ReadText(cleanup), cleanupWithout);
  EXPECT_NE(cleanupWithout.find("CALL"), std::string::npos) << "the tree holds suspects";
  EXPECT_EQ(DatesOf(tree_.Path()), before) << "demonstration mode changes nothing";

  const RunResult redatedWithout = Run({"/S"}, false);
  const Dates datesWithout = DatesOf(tree_.Path());
  EXPECT_NE(datesWithout, before) << "the run re-dated archives";
  PutBack(tree_.Path(), before);
  const RunResult redatedWith = Run({"/S"}, true);
  EXPECT_EQ(redatedWith.Output, redatedWithout.Output);
  EXPECT_EQ(DatesOf(tree_.Path()), datesWithout);
}

}  // namespace
}  // namespace dv
