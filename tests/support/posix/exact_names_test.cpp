#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "support/platform.h"
#include "../temp_dir.h"

namespace dv {
namespace {

using testing_support::TempDir;

// A name from the clean-up file names one file or none: the exact 850 form
// first, then without regard to case with '?' for any one character, and
// never one of several that fit.
TEST(ExactNames, OneFileOrNone) {
  TempDir t;
  for (const char* name : {"a.zip", "A.ZIP", "\xE6\x97\xA5\xE6\x9C\xAC.zip", "\xE4\xB8\xAD\xE5\x9B\xBD.zip",
                           "x\xE6\x97\xA5.zip", "what?.zip", "M\xC3\xBCll.zip"})
    t.File(name);
  t.Dir("sub");
  const std::string dir = t.Path() + "/";
  struct Case {
    const char* name;
    int error;
    const char* found;
  };
  const Case cases[] = {
      {"a.zip", 0, "a.zip"},
      {"A.ZIP", 0, "A.ZIP"},
      {"a.ZIP", kErrNotUnique, ""},    // fits a.zip and A.ZIP alike
      {"??.zip", kErrNotUnique, ""},   // 日本 and 中国 look the same in 850
      {"x?.zip", 0, "x\xE6\x97\xA5.zip"},
      {"X?.ZIP", 0, "x\xE6\x97\xA5.zip"},
      {"what?.zip", 0, "what?.zip"},
      {"M\x81LL.ZIP", 0, "M\xC3\xBCll.zip"},
      {"missing.zip", ENOENT, ""},
      {"sub", ENOENT, ""},        // a folder is no file
      {"", ENOENT, ""},
  };
  for (const Case& c : cases) {
    std::string found;
    EXPECT_EQ(FindExactFile(dir, c.name, false, found), c.error) << c.name;
    if (c.error == 0) {
      EXPECT_EQ(found, c.found) << c.name;
    }
  }
  std::string found;
  EXPECT_EQ(FindExactFile(dir, "a.zip", true, found), EACCES) << "not executable";
  chmod((dir + "a.zip").c_str(), 0755);
  EXPECT_EQ(FindExactFile(dir, "a.zip", true, found), 0);
}

TEST(ExactNames, FoldersInEveryProgramForm) {
  TempDir t;
  t.Dir("Sub Dir/inner");
  std::string upper;
  for (const char c : t.Path() + "/SUB DIR/INNER/")
    upper += c == '/' ? '\\' : static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  const struct {
    std::string dir;
    int error;
    std::string host;
  } cases[] = {
      {"", 0, "./"},
      {"C:", 0, "./"},
      {"C:\\", 0, "/"},
      {"\\", 0, "/"},
      {upper, 0, t.Path() + "/Sub Dir/inner/"},
      {"D:" + upper, 0, t.Path() + "/Sub Dir/inner/"},
      {upper + "MISSING\\", ENOENT, ""},
  };
  for (const auto& c : cases) {
    std::string host;
    EXPECT_EQ(FindExactFolder(c.dir, host), c.error) << c.dir;
    if (c.error == 0) {
      EXPECT_EQ(host, c.host) << c.dir;
    }
  }
}

}  // namespace
}  // namespace dv
