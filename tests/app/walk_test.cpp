#include "app/walk.h"

#include <gtest/gtest.h>

#include <filesystem>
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
  fs::permissions(readOnly, fs::perms::owner_write | fs::perms::group_write |
                                fs::perms::others_write, fs::perm_options::remove);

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
  EXPECT_EQ(Walk(true, "*.*"), (std::vector<std::string>{"A\\|in.zip"}));
}

// A folder whose name the program's code page cannot show is still walked
// through the host path its parent's search delivered.
TEST_F(WalkTest, FolderWithPlaceholderNameIsWalked) {
  const fs::path inner = tree_.Write("\xE6\x97\xA5\xE6\x9C\xAC/deep/a.zip", "data");
  ASSERT_EQ(Walk(true, "*.ZIP").size(), 1u);
  EXPECT_EQ(handed[0].Name, "a.zip");
  EXPECT_TRUE(fs::equivalent(handed[0].HostPath, inner));
}

size_t OpenDescriptors() {
  size_t n = 0;
  for (auto it = fs::directory_iterator("/proc/self/fd"); it != fs::directory_iterator(); ++it) ++n;
  return n;
}
size_t descriptorsAtBottom = 0;
void CountDescriptors(const std::string& dir, const DirEntry& entry) {
  Record(dir, entry);
  descriptorsAtBottom = OpenDescriptors();
}

// A tree far deeper than a recursion per level could bear in descriptors,
// with a path far longer than 255 characters.
TEST_F(WalkTest, DeepTreeIsWalkedWithoutGrowingDescriptors) {
  if (!fs::exists("/proc/self/fd")) GTEST_SKIP() << "no /proc";
  constexpr int kDepth = 1000;
  std::string relative;
  for (int level = 0; level < kDepth; ++level) relative += "d/";
  tree_.Write(relative + "bottom.zip", "data");
  tree_.Write("top.zip", "data");

  handler_ = CountDescriptors;
  const size_t before = OpenDescriptors();
  const std::vector<std::string> seen = Walk(true, "*.ZIP");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], "|top.zip");
  EXPECT_EQ(seen[1].size(), 2 * kDepth + std::string("|bottom.zip").size());
  EXPECT_TRUE(fs::exists(handed[1].HostPath));
  EXPECT_LE(descriptorsAtBottom, before + 2) << "descriptors held per level";
}

}  // namespace
}  // namespace dv
