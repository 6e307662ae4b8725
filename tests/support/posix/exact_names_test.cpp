#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <climits>
#include <string>

#include "support/platform.h"
#include "testkit/files.h"

namespace dv {
namespace {

using testkit::TempFolder;

// A name from a line without comment names one entry or none: without
// regard to case, '?' for any one character, and every entry that fits
// counts, the one whose text is exactly the name included.
TEST(FittingNames, OneEntryOrNone) {
  TempFolder t;
  for (const char* name : {"a.zip", "A.ZIP", "\xE6\x97\xA5\xE6\x9C\xAC.zip", "\xE4\xB8\xAD\xE5\x9B\xBD.zip",
                           "x\xE6\x97\xA5.zip", "what?.zip", "what\".zip", "M\xC3\xBCll.zip", "only.zip"})
    t.Write(name).string();
  t.MakeDir("sub").string();
  t.MakeDir("tree").string();
  t.MakeDir("TREE").string();
  t.Write("tree/x.zip").string();
  ASSERT_EQ(symlink((t.Path().string() + "/only.zip").c_str(), (t.Path().string() + "/link.zip").c_str()), 0);
  const std::string dir = t.Path().string() + "/";
  const struct {
    std::string dir, name;
    int error;
    const char* found;
  } cases[] = {
      {dir, "only.zip", 0, "only.zip"},
      {dir, "ONLY.ZIP", 0, "only.zip"},
      {dir, "a.zip", kErrNotUnique, ""},      // A.ZIP fits as well: the exact text wins nothing
      {dir, "??.zip", kErrNotUnique, ""},     // 日本 and 中国 look the same in 850
      {dir, "what?.zip", kErrNotUnique, ""},  // a literal '?' and a '"' alike
      {dir, "X?.ZIP", 0, "x\xE6\x97\xA5.zip"},
      {dir, "M\x81LL.ZIP", 0, "M\xC3\xBCll.zip"},
      {dir + "tree/", "x.zip", kErrNotUnique, ""},  // which tree?
      {dir, "missing.zip", ENOENT, ""},
      {dir, "", ENOENT, ""},
  };
  for (const auto& c : cases) {
    FoundFile found;
    EXPECT_EQ(FindFittingFile(c.dir, c.name, found), c.error) << c.name;
    if (c.error == 0) {
      EXPECT_EQ(found.HostName, c.found) << c.name;
      EXPECT_EQ(found.HostFolder, dir);
      EXPECT_TRUE(found.Regular && !found.Link);
    }
  }
  FoundFile found;
  ASSERT_EQ(FindFittingFile(dir, "link.zip", found), 0);
  EXPECT_TRUE(found.Link) << "told, never hidden";
  ASSERT_EQ(FindFittingFile(dir, "sub", found), 0);
  EXPECT_FALSE(found.Regular);
  EXPECT_FALSE(found.Executable);
  chmod((dir + "only.zip").c_str(), 0755);
  ASSERT_EQ(FindFittingFile(dir, "only.zip", found), 0);
  EXPECT_TRUE(found.Executable);
}

TEST(FittingNames, FoldersInEveryProgramForm) {
  TempFolder t;
  t.MakeDir("Sub Dir/inner").string();
  t.Write("Sub Dir/inner/f").string();
  std::string upper;
  for (const char c : t.Path().string() + "/SUB DIR/INNER/")
    upper += c == '/' ? '\\' : static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  const struct {
    std::string dir;
    int error;
    std::string host;
  } cases[] = {
      {upper, 0, t.Path().string() + "/Sub Dir/inner/"},
      {"D:" + upper, 0, t.Path().string() + "/Sub Dir/inner/"},
      {upper + "MISSING\\", ENOENT, ""},
  };
  for (const auto& c : cases) {
    FoundFile found;
    EXPECT_EQ(FindFittingFile(c.dir, "F", found), c.error) << c.dir;
    if (c.error == 0) {
      EXPECT_EQ(found.HostFolder, c.host) << c.dir;
    }
  }
  // The current folder and the root.
  const std::string here = std::filesystem::current_path().string();
  ASSERT_EQ(chdir((t.Path().string() + "/Sub Dir/inner").c_str()), 0);
  for (const char* current : {"", "C:"}) {
    FoundFile found;
    EXPECT_EQ(FindFittingFile(current, "f", found), 0) << current;
    EXPECT_EQ(found.HostFolder, "./");
  }
  FoundFile found;
  EXPECT_EQ(FindFittingFile("C:\\", "tmp", found), 0);
  EXPECT_EQ(found.HostFolder, "/");
  ASSERT_EQ(chdir(here.c_str()), 0);
}

// The exact place of a comment: reached from the start folder by
// descriptors, never through a link below it, at any depth.
TEST(ExactPlace, NoLinkBelowTheStartAndNoDepthLimit) {
  TempFolder t;
  TempFolder outside;
  outside.Write("sub/x.zip").string();
  t.Write("tree/sub/x.zip").string();
  t.Write("tree/file.zip").string();
  ASSERT_EQ(symlink((outside.Path().string() + "/sub").c_str(), (t.Path().string() + "/tree/linked").c_str()), 0);
  ASSERT_EQ(symlink((outside.Path().string() + "/sub/x.zip").c_str(), (t.Path().string() + "/tree/link.zip").c_str()), 0);
  ASSERT_EQ(symlink((t.Path().string() + "/tree").c_str(), (t.Path().string() + "/start-link").c_str()), 0);
  const std::string start = t.Path().string() + "/tree/";
  const struct {
    std::string start, below, name;
    int error;
    bool link;
  } cases[] = {
      {start, "sub", "x.zip", 0, false},
      {start, "", "file.zip", 0, false},
      {t.Path().string() + "/start-link", "sub", "x.zip", 0, false},  // the start path is the user's
      {start, "linked", "x.zip", ELOOP, false},
      {start, "", "link.zip", 0, true},
      {start, "sub/..", "file.zip", ENOENT, false},
      {start, "..", "tree", ENOENT, false},
      {start, "", "../tree/file.zip", ENOENT, false},
      {start, "gone", "x.zip", ENOENT, false},
      {start, "file.zip", "x.zip", ENOTDIR, false},
  };
  for (const auto& c : cases) {
    FoundFile found;
    EXPECT_EQ(FindExactPlace(c.start, c.below, c.name, found), c.error) << c.below << " " << c.name;
    if (c.error == 0) {
      EXPECT_EQ(found.Link, c.link) << c.name;
      EXPECT_EQ(found.HostName, c.name);
    }
  }

  // Deeper than a path can say: reached all the same.
  std::string below;
  const std::string level(200, 'd');
  int fd = open(t.Path().string().c_str(), O_RDONLY | O_DIRECTORY);
  for (size_t depth = 0; below.size() < PATH_MAX + 200; ++depth) {
    ASSERT_EQ(mkdirat(fd, level.c_str(), 0700), 0);
    const int next = openat(fd, level.c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = next;
    below += (below.empty() ? "" : "/") + level;
  }
  close(openat(fd, "deep.zip", O_CREAT | O_WRONLY, 0600));
  close(fd);
  FoundFile found;
  EXPECT_EQ(FindExactPlace(t.Path().string(), below, "deep.zip", found), 0);
  EXPECT_TRUE(found.Regular);
  EXPECT_EQ(found.HostFolder, t.Path().string() + "/" + below + "/");
  // The temporary folder's own removal may not reach that deep by path.
  fd = open(t.Path().string().c_str(), O_RDONLY | O_DIRECTORY);
  std::string rest = below;
  std::vector<int> fds{fd};
  for (size_t depth = 0; depth * (level.size() + 1) < below.size(); ++depth)
    fds.push_back(openat(fds.back(), level.c_str(), O_RDONLY | O_DIRECTORY));
  unlinkat(fds.back(), "deep.zip", 0);
  for (size_t i = fds.size() - 1; i > 0; --i) {
    close(fds[i]);
    unlinkat(fds[i - 1], level.c_str(), AT_REMOVEDIR);
  }
  close(fds[0]);
}

// A companion folder a CALL line can name: nothing in its path that the
// line cannot carry, and nothing beside it that the line would fit as well.
TEST(CompanionPath, WritableExactlyOrRefused) {
  TempFolder t;
  const std::string base = RealFolder(t.Path().string());
  for (const char* name : {"plain", "Blank and & ok", "\xE6\x97\xA5\xE6\x9C\xAC", "\xE4\xB8\xAD\xE5\x9B\xBD",
                           "alone\xE6\x97\xA5", "back\\slash", "quote\"d", "ctrl\x01", "tree", "TREE"})
    t.MakeDir(name).string();
  const struct {
    const char* name;
    bool exact;
  } cases[] = {
      {"plain", true},
      {"Blank and & ok", true},
      {"alone\xE6\x97\xA5", true},            // 850 lacks it, but nothing else fits
      {"\xE6\x97\xA5\xE6\x9C\xAC", false},    // 中国 beside it reads the same
      {"back\\slash", false},
      {"quote\"d", false},
      {"ctrl\x01", false},
      {"tree", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CallLineNamesExactly(base + c.name + "/"), c.exact) << c.name;
  EXPECT_FALSE(CallLineNamesExactly("relative/"));
}

}  // namespace
}  // namespace dv
