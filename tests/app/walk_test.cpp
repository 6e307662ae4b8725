#include "app/walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "testkit/program_harness.h"

namespace dv {
namespace {

namespace fs = std::filesystem;
using testkit::ProgramForm;
using testkit::TempFolder;

struct Handed {
  std::string Dir;
  std::string Name;
  std::string HostPath;
};
// Shared by the handlers and the fixture. SetUp empties it, but Walk only adds to it, so a test
// that walks twice must clear it in between or the first results show up again.
std::vector<Handed> handed;

void Record(const std::string& dir, const DirEntry& entry) {
  handed.push_back({dir, entry.Name, entry.HostPath});
}

// Walks the tree with a recording handler; gives "dir|name" per file, the
// directory relative to the start text.
class WalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    handed.clear();
    handler_ = Record;
    root_ = ProgramForm(tree_.Path()) + "\\";
  }
  std::vector<std::string> Walk(bool recurse, const std::string& fileSpec) {
    WalkDirectory(root_, fileSpec, recurse, handler_);
    std::vector<std::string> seen;
    for (const Handed& h : handed) {
      EXPECT_EQ(h.Dir.compare(0, root_.size(), root_), 0) << h.Dir;
      seen.push_back(h.Dir.substr(root_.size()) + "|" + h.Name);
    }
    return seen;
  }

  TempFolder tree_;
  std::string root_;
  FileHandler handler_;
};

TEST_F(WalkTest, FilesFirstThenEachSubdirectoryCompletelyInSortedOrder) {
  for (const char* file : {"b.zip", "A.ZIP", "notes.txt", ".hidden.zip", "A/x.zip", "A/B/y.zip",
                           "A/B/C/z.zip", "A/B/D/w.zip", "A/c.zip", "Z/last.zip",
                           ".git/config.zip", "A/.cache/in.zip"})
    tree_.Write(file, "data");
  tree_.MakeDir("OLD.ZIP");  // a folder matching the pattern is no file
  const fs::path readOnly = tree_.Write("A/ro.zip", "data");
  // A file without write permission must still be handed over, hence ro.zip in the expected list.
  fs::permissions(readOnly, fs::perms::owner_write | fs::perms::group_write |
                                fs::perms::others_write, fs::perm_options::remove);

  // Names sort without regard to case, and the dot files and everything below dot folders are
  // absent.
  const std::vector<std::string> want = {
      "|A.ZIP",        "|b.zip",         "A\\|c.zip",         "A\\|ro.zip",   "A\\|x.zip",
      "A\\B\\|y.zip", "A\\B\\C\\|z.zip", "A\\B\\D\\|w.zip", "Z\\|last.zip",
  };
  EXPECT_EQ(Walk(true, "*.ZIP"), want);
  for (const Handed& h : handed) EXPECT_TRUE(fs::exists(h.HostPath)) << h.HostPath;

  handed.clear();
  EXPECT_EQ(Walk(false, "*.ZIP"), (std::vector<std::string>{"|A.ZIP", "|b.zip"}))
      << "without /S no subdirectory is looked at";

  handed.clear();
  EXPECT_EQ(Walk(true, "C.*"), (std::vector<std::string>{"A\\|c.zip"}))
      << "a folder named like the pattern is still walked, not handed over";
}

TEST_F(WalkTest, MissingStartDirectoryHandsNothing) {
  root_ += "NOT-THERE\\";
  EXPECT_TRUE(Walk(true, "*.*").empty());
}

TEST_F(WalkTest, LinksToFoldersAreNotFollowedSoALoopEnds) {
  tree_.Write("A/in.zip", "data");
  fs::create_directory_symlink("..", tree_.Path() / "A" / "up");
  fs::create_directory_symlink(tree_.Path() / "A", tree_.Path() / "B");
  // Following up would loop through the root, and following B would report in.zip a second time.
  EXPECT_EQ(Walk(true, "*.*"), (std::vector<std::string>{"A\\|in.zip"}));
}

// A folder whose name the program's code page cannot show is still walked
// through the host path its parent's search delivered.
TEST_F(WalkTest, FolderWithPlaceholderNameIsWalked) {
  const fs::path inner = tree_.Write("\xE6\x97\xA5\xE6\x9C\xAC/deep/a.zip", "data");
  ASSERT_EQ(Walk(true, "*.ZIP").size(), 1u);
  EXPECT_EQ(handed[0].Name, "a.zip");
  // Compares file identity, not path text.
  EXPECT_TRUE(fs::equivalent(handed[0].HostPath, inner));
}

size_t OpenDescriptors() {
  size_t n = 0;
  // The iterator's own descriptor is counted too, equally in both measurements, so it cancels out.
  for (auto it = fs::directory_iterator("/proc/self/fd"); it != fs::directory_iterator(); ++it) ++n;
  return n;
}
size_t descriptorsAtBottom = 0;
void CountDescriptors(const std::string& dir, const DirEntry& entry) {
  Record(dir, entry);
  // Overwritten for each file; bottom.zip comes last, so its count remains.
  descriptorsAtBottom = OpenDescriptors();
}

// A chain far deeper than one descriptor per level could bear, with a path
// far longer than the host's path limit; a branch half way down and a
// sibling at the top are met after the walk has come back up through the
// levels whose descriptors were given up.
TEST_F(WalkTest, DeepTreeIsWalkedWithBoundedDescriptors) {
  if (!fs::exists("/proc/self/fd")) GTEST_SKIP() << "no /proc";
  constexpr int kDepth = 3000;
  // Made level by level relative to the one above: the whole path is too
  // long for the host to take at once.
  const int top = open(tree_.Path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(top, 0);
  int at = top;
  for (int level = 0; level < kDepth; ++level) {
    ASSERT_EQ(mkdirat(at, "d", 0755), 0);
    if (level == kDepth / 2) {
      ASSERT_EQ(mkdirat(at, "e", 0755), 0);
      const int branch = openat(at, "e", O_RDONLY | O_DIRECTORY);
      close(openat(branch, "mid.zip", O_WRONLY | O_CREAT, 0644));
      close(branch);
    }
    const int next = openat(at, "d", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(next, 0);
    if (at != top) close(at);
    at = next;
  }
  close(openat(at, "bottom.zip", O_WRONLY | O_CREAT, 0644));
  close(at);
  close(top);
  tree_.Write("top.zip", "data");
  tree_.Write("z/last.zip", "data");

  handler_ = CountDescriptors;
  const size_t before = OpenDescriptors();
  const std::vector<std::string> seen = Walk(true, "*.ZIP");
  ASSERT_EQ(seen.size(), 4u);
  std::string middle;
  for (int level = 0; level <= kDepth / 2; ++level) middle += "d\\";
  EXPECT_EQ(seen[0], "|top.zip");
  EXPECT_EQ(seen[1].size(), 2 * kDepth + std::string("|bottom.zip").size());
  EXPECT_EQ(seen[2], middle.substr(2) + "e\\|mid.zip");
  EXPECT_EQ(seen[3], "z\\|last.zip");
  EXPECT_LE(descriptorsAtBottom, before + 24) << "descriptors held per level";
  EXPECT_EQ(OpenDescriptors(), before);
}

int foldersOpened = 0;
std::function<void()> atBottom;
void CountFolders(FileStep step, const std::string&) {
  if (step == FileStep::OpenFolder && ++foldersOpened == 40 && atBottom) atBottom();
}

// A folder half way up a deep chain is moved while the walk is below it:
// its ".." is then no longer the folder above, so the walk finds that one
// again by the names from the start, and goes on with its other subfolders.
TEST_F(WalkTest, AFolderMovedAboveTheWalkIsFoundAgainByItsNames) {
  std::string chain, half;
  for (int level = 1; level <= 40; ++level) {
    chain += "d/";
    if (level == 19) half = chain;
  }
  tree_.Write(chain + "bottom.zip", "data");
  tree_.Write(half + "e/x.zip", "data");
  tree_.Write("z/last.zip", "data");
  foldersOpened = 0;
  atBottom = [&] { fs::rename(tree_.Path() / (half + "d"), tree_.Path() / "moved"); };
  SetFileStepHook(CountFolders);
  const size_t before = OpenDescriptors();
  const std::vector<std::string> seen = Walk(true, "*.ZIP");
  SetFileStepHook(nullptr);
  atBottom = nullptr;
  std::string halfText;
  for (int level = 1; level <= 19; ++level) halfText += "d\\";
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].size(), 2 * 40 + std::string("|bottom.zip").size());
  EXPECT_EQ(seen[1], halfText + "e\\|x.zip");
  EXPECT_EQ(seen[2], "z\\|last.zip");
  EXPECT_TRUE(fs::exists(tree_.Path() / "moved")) << "the hook moved the folder";
  EXPECT_EQ(OpenDescriptors(), before);
}

}  // namespace
}  // namespace dv
