// The walk and the re-dating over a tree that another process changes at
// the moments that matter: between a listing and the open of what it listed,
// and between the scan and the re-date. Whatever is swapped in, nothing
// outside the tree is opened or changed, and what was refused is named.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/walk.h"
#include "archive/archive_test_kit.h"
#include "archive/process_archive.h"
#include "testkit/program_harness.h"
#include "testkit/zip_builder.h"

namespace dv::testing {
namespace {

using testkit::ProgramForm;

// Builds a small tree per test, walks it with WalkDirectory and changes it from inside the walk,
// through the file-step hook. The fixture installs CallOnStep as that hook, and CallOnStep passes
// each step to onStep, which Walk sets for one run and clears again. The change thus runs
// synchronously at a known step, with no timing involved. The tests then judge the captured
// output, the dates and modes left behind, and the state of an archive outside the tree.
std::function<void(FileStep, const std::string&)> onStep;
// The hook stays installed for the whole test while onStep is empty between walks, and calling an
// empty std::function would throw.
void CallOnStep(FileStep step, const std::string& hostPath) {
  if (onStep) onStep(step, hostPath);
}

// The size test comes first because the unsigned subtraction would wrap for a tail longer than the
// text. Callers start the tail with '/', so "/X.ZIP" matches a whole name and not "AX.ZIP".
bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string ZipBytes(PackedDateTime newest, int members = 1) {
  std::vector<testkit::ZipMember> list;
  for (int i = 0; i < members; ++i)
    list.emplace_back("m" + std::to_string(i) + ".txt", newest, std::string(100, 'x'));
  const testkit::Bytes bytes = testkit::BuildZip(list);
  return std::string(bytes.begin(), bytes.end());
}

struct FileState {
  time_t MTime = 0;
  mode_t Mode = 0;
  std::vector<uint8_t> Bytes;
  bool operator==(const FileState& o) const { return MTime == o.MTime && Mode == o.Mode && Bytes == o.Bytes; }
};
// lstat judges the name itself: a link put in place of the file shows up as a different Mode
// instead of being followed.
FileState StateOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(lstat(p.c_str(), &st), 0) << p;
  return {st.st_mtime, st.st_mode, ReadBytes(p)};
}

// The outside folder is a sibling of the tree, so the walk can reach it only through something
// swapped in. Archives are dated kOld while their members carry kNew, so a file's date tells
// whether it was re-dated.
class ChangingTree : public ArchiveStateTest {
 protected:
  const PackedDateTime kOld = Packed(2001, 1, 1);
  // Lies before the upper end of the date window that the base fixture sets, 1 June 2024.
  const PackedDateTime kNew = Packed(2020, 5, 6, 7, 8, 10);

  void SetUp() override {
    ArchiveStateTest::SetUp();
    handler_ = [this](const std::string& dir, const DirEntry& entry) { last_ = ProcessArchive(run_, dir, entry); };
    SetFileStepHook(CallOnStep);
    tree_ = root_.Path() / "tree";
    outside_ = root_.Path() / "outside";
    fs::create_directories(tree_);
    Archive(outside_ / "OUT.ZIP");
    fs::permissions(outside_ / "OUT.ZIP", fs::perms::owner_read | fs::perms::group_read);
    // Taken last, once the date and the read-only mode are set, or the later comparison would
    // report the set-up itself as a change.
    outsideBefore_ = StateOf(outside_ / "OUT.ZIP");
  }
  void TearDown() override {
    SetFileStepHook(nullptr);
    onStep = nullptr;
    ArchiveStateTest::TearDown();
  }

  // Empty bytes stand for the default archive of one member dated kNew. The date is set after the
  // writing, which would otherwise leave the current time on the file.
  void Archive(const fs::path& p, const std::string& bytes = std::string()) {
    fs::create_directories(p.parent_path());
    WriteBytes(p.string(), bytes.empty() ? ZipBytes(kNew) : bytes);
    SetDate(p.string(), kOld);
  }
  // Reads the date through the directory search, so it comes in the packed form the expected dates
  // have.
  PackedDateTime DateOf(const fs::path& p) {
    DirSearch s;
    DirEntry e;
    EXPECT_EQ(s.FirstIn(p.parent_path().string(), p.filename().string(), 0x37, e), 0) << p;
    return e.Time;
  }
  // Runs the walk once, the hook acting once on the step and path given.
  std::string Walk(FileStep step, const std::string& tail, std::function<void()> change) {
    bool done = false;
    onStep = [&](FileStep s, const std::string& path) {
      if (s == step && EndsWith(path, tail) && !done) {
        // Set before the change runs, so that file steps made by the change itself cannot start it
        // a second time.
        done = true;
        change();
      }
    };
    out_.clear();
    WalkDirectory(ProgramForm(tree_) + "\\", "*.*", true, handler_);
    onStep = nullptr;  // it refers to this call's locals
    // Without this check a test could pass although nothing was swapped.
    EXPECT_TRUE(done) << "the hook never met " << tail;
    return out_;
  }
  // The exact line for a refused entry: "X.ZIP", "Open" and error 40 give the tree's program form,
  // then "\X.ZIP   Error Open (IO : 40)" and a line end. For a folder the relative text carries
  // its own closing '\'.
  std::string Line(const std::string& relative, const char* what, int error) const {
    return ProgramForm(tree_) + "\\" + relative + "   Error " + what + " (IO : " + std::to_string(error) + ")\r\n";
  }
  void ExpectOutsideUntouched() { EXPECT_TRUE(StateOf(outside_ / "OUT.ZIP") == outsideBefore_); }

  FileHandler handler_;  // the handler of a run with /S
  ArchiveScan last_;     // what it found in the last file

  TempFolder root_;
  fs::path tree_, outside_;
  FileState outsideBefore_;
};

TEST_F(ChangingTree, AFolderSwappedAfterItsListingIsNamedAndNotEntered) {
  // A link opened as a folder without following it is "not a folder".
  const struct {
    const char* what;
    std::function<void(const fs::path&, const fs::path&)> swap;  // (folder, outside)
    // ENOTDIR where the new thing is no real folder, ESTALE where it is a folder but not the one
    // that was listed.
    int error;
  } cases[] = {
      {"a link to an outside folder", [](const fs::path& f, const fs::path& o) { fs::create_directory_symlink(o, f); }, ENOTDIR},
      {"a link to the root", [](const fs::path& f, const fs::path&) { fs::create_directory_symlink("/", f); }, ENOTDIR},
      {"another folder", [](const fs::path& f, const fs::path& o) { fs::copy(o, f, fs::copy_options::recursive); }, ESTALE},
      {"a file", [](const fs::path& f, const fs::path&) { WriteBytes(f.string(), "x"); }, ENOTDIR},
  };
  for (const auto& c : cases) {
    // Each case needs a fresh tree, as the one before swapped SUB and re-dated LAST.ZIP.
    // remove_all deletes a link itself and leaves its target alone.
    fs::remove_all(tree_);
    Archive(tree_ / "SUB" / "IN.ZIP");
    Archive(tree_ / "TAIL" / "LAST.ZIP");
    const std::string out = Walk(FileStep::OpenFolder, "/SUB", [&] {
      // Moved, not deleted: the original keeps its inode number, so the replacement cannot be
      // given the same one.
      fs::rename(tree_ / "SUB", root_.Path() / "moved");
      c.swap(tree_ / "SUB", outside_);
    });
    EXPECT_NE(out.find(Line("SUB\\", "Open", c.error)), std::string::npos) << c.what << "\n" << out;
    EXPECT_EQ(out.find("OUT.ZIP"), std::string::npos) << c.what << "\n" << out;
    EXPECT_EQ(out.find("IN.ZIP"), std::string::npos) << c.what << "\n" << out;
    EXPECT_EQ(DateOf(tree_ / "TAIL" / "LAST.ZIP"), kNew) << c.what << ": the walk goes on";
    ExpectOutsideUntouched();
    // The next case's rename would fail on a folder that is still there with files in it.
    fs::remove_all(root_.Path() / "moved");
  }
}

TEST_F(ChangingTree, AnArchiveSwappedBeforeItsOpenIsRefusedWithAReason) {
  const struct {
    const char* what;
    // Making a device node usually needs privileges, so this case may report false.
    std::function<bool(const fs::path&, const fs::path&)> swap;  // false: not possible here
    int error;
  } cases[] = {
      {"a link to an outside archive",
       [](const fs::path& a, const fs::path& o) { fs::create_symlink(o / "OUT.ZIP", a); return true; }, ELOOP},
      {"a FIFO", [](const fs::path& a, const fs::path&) { return mkfifo(a.c_str(), 0644) == 0; }, ENXIO},
      {"a device", [](const fs::path& a, const fs::path&) { return mknod(a.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; },
       ENXIO},
      {"another archive", [this](const fs::path& a, const fs::path&) { Archive(a); return true; }, ESTALE},
  };
  for (const auto& c : cases) {
    fs::remove_all(tree_);
    Archive(tree_ / "X.ZIP");
    bool possible = true;
    const std::string out = Walk(FileStep::OpenFile, "/X.ZIP", [&] {
      // Needs no clearing between cases: renaming onto an existing file replaces it.
      fs::rename(tree_ / "X.ZIP", root_.Path() / "moved.zip");
      possible = c.swap(tree_ / "X.ZIP", outside_);
    });
    if (!possible) {
      std::printf("[ SKIPPED  ] %s: cannot be made here (%s)\n", c.what, std::strerror(errno));
      continue;
    }
    // Compares the whole output, so the refusal must be the only thing printed.
    EXPECT_EQ(out, Line("X.ZIP", "Open", c.error)) << c.what;
    ExpectOutsideUntouched();
  }
}

TEST_F(ChangingTree, TheFileReDatedIsTheFileScannedWhateverTakesItsName) {
  Archive(tree_ / "X.ZIP");
  Walk(FileStep::SetDate, "/X.ZIP", [&] {
    fs::rename(tree_ / "X.ZIP", tree_ / "SCANNED.ZIP");
    // Setting the date by name would now follow the link and change OUT.ZIP; the renamed file is
    // still the one scanned.
    fs::create_symlink(outside_ / "OUT.ZIP", tree_ / "X.ZIP");
  });
  EXPECT_EQ(DateOf(tree_ / "SCANNED.ZIP"), kNew);
  ExpectOutsideUntouched();
}

// The same file changed in place after the listing: its own size now
// decides, so a grown archive is followed to its end and a cut one is broken.
TEST_F(ChangingTree, TheOpenedFilesOwnSizeIsScanned) {
  Archive(tree_ / "GROWN.ZIP", ZipBytes(Packed(2010, 1, 1)));
  Walk(FileStep::OpenFile, "/GROWN.ZIP", [&] {
    const std::string bigger = ZipBytes(kNew, 40);
    // Truncated and rewritten in place, so it stays the file that was listed; a new file under the
    // name would be refused with ESTALE.
    ASSERT_EQ(truncate((tree_ / "GROWN.ZIP").c_str(), 0), 0);
    std::FILE* f = std::fopen((tree_ / "GROWN.ZIP").c_str(), "r+b");
    std::fwrite(bigger.data(), 1, bigger.size(), f);
    std::fclose(f);
  });
  EXPECT_FALSE(last_.FormatError);
  // The listing saw an archive of one member, so 40 shows that the grown content was read to its
  // end.
  EXPECT_EQ(last_.FileCount, 40u);
  EXPECT_EQ(DateOf(tree_ / "GROWN.ZIP"), kNew);

  fs::remove_all(tree_);
  Archive(tree_ / "CUT.ZIP", ZipBytes(kNew, 40));
  Walk(FileStep::OpenFile, "/CUT.ZIP", [&] { ASSERT_EQ(truncate((tree_ / "CUT.ZIP").c_str(), 2000), 0); });
  EXPECT_TRUE(last_.FormatError) << "a cut archive is broken, not empty";
}

// No mode is changed on the way to the new date, so a run killed at that
// moment leaves a read-only archive read-only.
TEST_F(ChangingTree, AReadOnlyArchiveStaysReadOnlyEvenWhenTheRunIsKilledAtTheReDate) {
  const fs::perms readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  Archive(tree_ / "RO.ZIP");
  fs::permissions(tree_ / "RO.ZIP", readOnly);
  // Starts as a value that differs from readOnly, so the comparison cannot succeed by default.
  fs::perms seen = fs::perms::unknown;
  // Looks at the mode in the middle of the re-date, since a change undone afterwards would not
  // show at the end.
  Walk(FileStep::SetDate, "/RO.ZIP", [&] { seen = fs::status(tree_ / "RO.ZIP").permissions(); });
  EXPECT_EQ(seen, readOnly) << "a mode was changed before the date";
  EXPECT_EQ(fs::status(tree_ / "RO.ZIP").permissions(), readOnly);
  EXPECT_EQ(DateOf(tree_ / "RO.ZIP"), kNew);

  // Back to the old date, so that a date set before the kill would show.
  SetDate((tree_ / "RO.ZIP").string(), kOld);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Set in the child's copy of memory only; the parent's onStep stays empty. SIGKILL cannot be
    // caught, so no clean-up code runs in the child.
    onStep = [](FileStep step, const std::string&) {
      if (step == FileStep::SetDate) raise(SIGKILL);
    };
    WalkDirectory(ProgramForm(tree_) + "\\", "*.*", true, handler_);
    // Reached only if the kill did not happen, which the parent then sees as a normal exit. _exit
    // skips the exit handlers and destructors the child inherited from the test program.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the run was not killed at the re-date";
  EXPECT_EQ(fs::status(tree_ / "RO.ZIP").permissions(), readOnly);
  EXPECT_EQ(DateOf(tree_ / "RO.ZIP"), kOld);
}

}  // namespace
}  // namespace dv::testing
