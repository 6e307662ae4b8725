// The real program where the host says no or the tree is extreme: another
// user's archive, a folder closed to the user, a read-only mount, a path far
// beyond the host's limit, an archive past 2 GiB, and a run started with
// standard output closed.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "testkit/files.h"
#include "testkit/program_harness.h"
#include "testkit/zip_builder.h"

namespace dv {
namespace {

namespace fs = std::filesystem;
using testkit::ProgramForm;
using testkit::ProgramHarness;
using testkit::RunOptions;
using testkit::RunResult;
using testkit::TempFolder;

const PackedDateTime kOld = testkit::Packed(2001, 1, 1);
const PackedDateTime kNew = testkit::Packed(2020, 5, 6, 7, 8, 10);
constexpr time_t kOldUnix = 978307200;  // kOld in UTC, the zone of every run here
constexpr time_t kNewUnix = 1588748890;

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// A small valid archive whose one member is dated kNew, the file itself
// dated kOld; relative to an open folder, so that any depth can be reached.
void WriteArchiveAt(int dirFd, const std::string& name) {
  const testkit::Bytes zip = testkit::BuildZip({testkit::ZipMember("member.txt", kNew, "data")});
  const int fd = openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << name;
  ASSERT_EQ(write(fd, zip.data(), zip.size()), static_cast<ssize_t>(zip.size()));
  const timespec times[2] = {{kOldUnix, 0}, {kOldUnix, 0}};
  ASSERT_EQ(futimens(fd, times), 0);
  close(fd);
}
void WriteArchive(const fs::path& p) {
  fs::create_directories(p.parent_path());
  const int dir = open(p.parent_path().c_str(), O_RDONLY | O_DIRECTORY);
  WriteArchiveAt(dir, p.filename().string());
  close(dir);
}
time_t MTimeAt(int dirFd, const std::string& name) {
  struct stat st {};
  EXPECT_EQ(fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW), 0) << name;
  return st.st_mtime;
}
time_t MTime(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(lstat(p.c_str(), &st), 0) << p;
  return st.st_mtime;
}

RunResult RunOn(const ProgramHarness& program, const fs::path& tree, std::vector<std::string> more,
                std::vector<std::string> wrapper = {}) {
  RunOptions options;
  options.Args = {ProgramForm(tree)};
  options.Args.insert(options.Args.end(), more.begin(), more.end());
  options.Wrapper = std::move(wrapper);
  options.WorkDir = "/";
  return program.Run(options);
}

// --- as an unprivileged user -------------------------------------------------

// The words that run a program as `nobody`; empty (with the reason) where
// this cannot be done.
std::vector<std::string> AsNobody(std::string& why) {
  const passwd* nobody = getpwnam("nobody");
  if (geteuid() != 0) {
    why = "not run as root, so there is no other user to drop to";
  } else if (nobody == nullptr) {
    why = "no user nobody";
  } else if (access("/usr/bin/setpriv", X_OK) != 0) {
    why = "no setpriv (util-linux)";
  } else {
    return {"/usr/bin/setpriv", "--reuid=" + std::to_string(nobody->pw_uid),
            "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups"};
  }
  return {};
}

TEST(AsAnotherUser, ArchivesItMayNotReDateAndFoldersItMayNotReadAreNamed) {
  std::string why;
  const std::vector<std::string> nobody = AsNobody(why);
  if (nobody.empty()) GTEST_SKIP() << why;
  const passwd* user = getpwnam("nobody");
  TempFolder tree;
  ProgramHarness program;
  for (const fs::path& open : {tree.Path(), program.Dir()})
    fs::permissions(open, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  WriteArchive(tree.Path() / "OTHERS.ZIP");  // root's, readable by all
  WriteArchive(tree.Path() / "OWN.ZIP");
  ASSERT_EQ(chown((tree.Path() / "OWN.ZIP").c_str(), user->pw_uid, user->pw_gid), 0);
  WriteArchive(tree.Path() / "LOCKED" / "IN.ZIP");
  fs::permissions(tree.Path() / "LOCKED", fs::perms::owner_all);
  WriteArchive(tree.Path() / "OPEN" / "LATER.ZIP");
  ASSERT_EQ(chown((tree.Path() / "OPEN" / "LATER.ZIP").c_str(), user->pw_uid, user->pw_gid), 0);

  const RunResult run = RunOn(program, tree.Path(), {"/S"}, nobody);
  EXPECT_EQ(run.ExitCode, 1) << "what could not be handled is a failure";
  const std::string start = Upper(ProgramForm(tree.Path()));
  const std::string report = "ZIP: " + start + "\\OTHERS.ZIP\n";
  const std::string failed = start + "\\OTHERS.ZIP   Error Redate (IO : 1)\n";
  const size_t at = run.Output.find(report);
  ASSERT_NE(at, std::string::npos) << run.Output;
  EXPECT_NE(run.Output.find(failed, at), std::string::npos) << "after the report\n" << run.Output;
  EXPECT_NE(run.Output.find(start + "\\LOCKED\\   Error Open (IO : 13)\n"), std::string::npos) << run.Output;
  EXPECT_EQ(MTime(tree.Path() / "OTHERS.ZIP"), kOldUnix);
  EXPECT_EQ(MTime(tree.Path() / "OWN.ZIP"), kNewUnix);
  EXPECT_EQ(MTime(tree.Path() / "OPEN" / "LATER.ZIP"), kNewUnix) << "the walk goes on";
}

TEST(ReadOnlyMount, EveryReDateIsNamedAsFailed) {
  if (geteuid() != 0 || access("/usr/bin/unshare", X_OK) != 0) GTEST_SKIP() << "needs root and unshare";
  TempFolder tree;
  WriteArchive(tree.Path() / "RO.ZIP");
  // A private mount namespace, so that the mount ends with the run.
  const std::string script = "mount --bind \"$1\" \"$1\" && mount -o remount,ro,bind \"$1\" && shift && exec \"$@\"";
  const std::string probe = "/usr/bin/unshare -m --propagation private /bin/sh -c '" + script +
                            "' sh '" + tree.Path().string() + "' /bin/true >/dev/null 2>&1";
  if (std::system(probe.c_str()) != 0) GTEST_SKIP() << "mounting is not permitted here";
  ProgramHarness program;
  const RunResult run = RunOn(program, tree.Path(), {},
                              {"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c",
                               script, "sh", tree.Path().string()});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_NE(run.Output.find(Upper(ProgramForm(tree.Path())) + "\\RO.ZIP   Error Redate (IO : 30)\n"),
            std::string::npos)
      << run.Output;
  EXPECT_EQ(MTime(tree.Path() / "RO.ZIP"), kOldUnix);
}

// --- extremes --------------------------------------------------------------

// 30 levels of 200-character names: more than the host takes as one path.
TEST(ExtremeTree, EveryArchiveOfATreeDeeperThanThePathLimitIsReDated) {
  TempFolder tree;
  const std::string name(200, 'n');
  constexpr int kLevels = 30;
  const int top = open(tree.Path().c_str(), O_RDONLY | O_DIRECTORY);
  std::vector<int> folders = {top};
  for (int level = 0; level < kLevels; ++level) {
    ASSERT_EQ(mkdirat(folders.back(), name.c_str(), 0755), 0);
    folders.push_back(openat(folders.back(), name.c_str(), O_RDONLY | O_DIRECTORY));
    ASSERT_GE(folders.back(), 0);
  }
  const int depths[] = {0, 10, 21, 30};
  for (int depth : depths) WriteArchiveAt(folders[depth], "AT" + std::to_string(depth) + ".ZIP");

  ProgramHarness program;
  const RunResult run = RunOn(program, tree.Path(), {"/S"});
  EXPECT_EQ(run.ExitCode, 0);
  for (int depth : depths)
    EXPECT_EQ(MTimeAt(folders[depth], "AT" + std::to_string(depth) + ".ZIP"), kNewUnix) << depth << "\n"
                                                                                        << run.Output.substr(0, 400);
  EXPECT_EQ(run.Output.find("Error"), std::string::npos) << run.Output.substr(0, 400);
  for (int fd : folders) close(fd);
}

// A valid archive without 64-bit records whose one stored member takes 3 GiB
// (a sparse file): every offset fits its 32 bits, so it is an archive like
// any other.
TEST(ExtremeTree, AnArchiveOf3GiBIsReDated) {
  TempFolder tree;
  const fs::path big = tree.Path() / "BIG.ZIP";
  constexpr uint32_t kData = 3u << 30;
  testkit::ZipMember member("big.bin", kNew);
  testkit::Bytes local = testkit::LocalHeader(member);
  testkit::PutLong(local, 18, kData);
  testkit::PutLong(local, 22, kData);
  const uint32_t central = static_cast<uint32_t>(local.size()) + kData;
  testkit::Bytes tail = testkit::CentralHeader(member, 0);
  testkit::PutLong(tail, 20, kData);
  testkit::PutLong(tail, 24, kData);
  testkit::Append(tail, testkit::EndRecord(1, static_cast<uint32_t>(tail.size()), central));
  const int fd = open(big.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, local.data(), local.size(), 0), static_cast<ssize_t>(local.size()));
  if (pwrite(fd, tail.data(), tail.size(), central) != static_cast<ssize_t>(tail.size())) {
    close(fd);
    GTEST_SKIP() << "the temporary file system takes no sparse file of 3 GiB";
  }
  const timespec times[2] = {{kOldUnix, 0}, {kOldUnix, 0}};
  ASSERT_EQ(futimens(fd, times), 0);
  close(fd);

  ProgramHarness program;
  const RunResult run = RunOn(program, tree.Path(), {"/LO"});
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_NE(run.Output.find("ZIP: " + Upper(ProgramForm(big)) + "\n"), std::string::npos) << run.Output;
  EXPECT_EQ(MTime(big), kNewUnix);
  EXPECT_EQ(testkit::ReadText(program.Dir() / "ZIP_CLN.CMD").size(), 222u) << "not a suspect";
}

// Started from cron or a daemon with `>&-`: the first file the run opens
// must not become standard output, or console text would land in it.
TEST(ClosedStandardOutput, TheCleanupFileHoldsExactlyItsHeaderAndCallLines) {
  TempFolder tree;
  tree.Write("OLD.ZIP");
  tree.Write("sub/EMPTY.ARJ");
  WriteArchive(tree.Path() / "GOOD.ZIP");
  // Enough member lines that output is written while the clean-up file is open.
  std::vector<testkit::ZipMember> many;
  for (int i = 0; i < 1500; ++i) many.emplace_back("member" + std::to_string(i) + ".txt", kNew);
  const testkit::Bytes manyZip = testkit::BuildZip(many);
  tree.Write("MANY.ZIP", std::string(manyZip.begin(), manyZip.end()));
  ProgramHarness program;
  RunOptions options;
  options.Args = {ProgramForm(tree.Path()), "/S", "/LO", "/V"};
  options.WorkDir = "/";
  const RunResult open = program.Run(options);
  ASSERT_EQ(open.ExitCode, 0);
  const std::string expected = testkit::ReadText(program.Dir() / "ZIP_CLN.CMD");
  const std::vector<std::string> calls = testkit::SplitLines(expected.substr(222));
  ASSERT_EQ(calls.size(), 4u) << expected;
  for (size_t i = 0; i < calls.size(); ++i)
    EXPECT_EQ(calls[i].compare(0, 5, i % 2 == 0 ? "REM @" : "CALL "), 0) << calls[i];

  ASSERT_GT(open.Output.size(), 64u * 1024);
  WriteArchive(tree.Path() / "GOOD.ZIP");
  options.StdoutClosed = true;
  const RunResult closed = program.Run(options);
  EXPECT_EQ(closed.ExitCode, 0);
  EXPECT_EQ(closed.Errors, "");
  EXPECT_EQ(testkit::ReadText(program.Dir() / "ZIP_CLN.CMD"), expected);
  EXPECT_EQ(MTime(tree.Path() / "GOOD.ZIP"), kNewUnix);
}

}  // namespace
}  // namespace dv
