#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <vector>

#include "support/platform.h"
#include "support/text.h"
#include "testkit/files.h"

namespace dv {
namespace {

using testkit::ScopedZone;
using testkit::TempFolder;

// The program form of a host path, upper-cased as arguments are.
std::string ProgramForm(const std::string& hostPath) {
  return testkit::Backslashed(UpperCaseUmlaut(hostPath));
}

// A failed start and a normal end both just stop the loop, so an empty list does not tell which it
// was; the codes are checked in a test of their own. The default mask 0x37 includes 0x10, the
// folder bit.
std::vector<std::string> Names(const std::string& pattern, uint16_t mask = 0x37) {
  std::vector<std::string> names;
  DirSearch search;
  DirEntry e;
  for (int rc = search.First(pattern, mask, e); rc == 0; rc = search.Next(e)) names.push_back(e.Name);
  search.End();
  return names;
}

using N = std::vector<std::string>;

void SetMtime(const std::string& path, int64_t seconds) {
  // UTIME_OMIT leaves the access time alone, and a link would be dated itself, not its target.
  const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST(HostPath, FindsEveryComponentCaseInsensitively) {
  TempFolder t;
  t.Write("home/ann/arc/x.zip").string();
  t.MakeDir("home/m\xC3\xBCll").string();
  const std::string root = ProgramForm(t.Path().string());
  EXPECT_EQ(HostPathOf(root + "\\HOME\\ANN\\ARC"), t.HostOf("home/ann/arc"));
  EXPECT_EQ(HostPathOf(root + "/HOME/ann\\ARC/X.ZIP"), t.HostOf("home/ann/arc/x.zip"));
  EXPECT_EQ(HostPathOf("C:" + root + "\\HOME\\ANN\\ARC\\"), t.HostOf("home/ann/arc/"));
  EXPECT_EQ(HostPathOf(root + "\\HOME\\M\x9ALL"), t.HostOf("home/m\xC3\xBCll"));  // Ü finds ü
  // What does not exist is kept as written, below it too.
  EXPECT_EQ(HostPathOf(root + "\\HOME\\NEW\\ANN"), t.HostOf("home/NEW/ANN"));
  EXPECT_EQ(HostPathOf(root + "\\HOME\\\x8ENDERN"), t.HostOf("home/\xC3\x84NDERN"));
}

TEST(HostPath, DriveAndRootForms) {
  EXPECT_EQ(HostPathOf("C:\\"), "/");
  EXPECT_EQ(HostPathOf("\\"), "/");
  EXPECT_EQ(HostPathOf("C:"), "");
  EXPECT_EQ(HostPathOf(""), "");
  EXPECT_EQ(HostPathOf("x:\\TMP"), "/tmp");
  EXPECT_EQ(HostPathOf("C:\\\\TMP\\\\"), "/tmp/");
  EXPECT_EQ(HostPathOf("\\TMP\\..\\TMP"), "/tmp/../tmp");

  TempFolder t;
  t.MakeDir("arc/sub").string();
  struct BackHome {  // the test's current directory comes back, whatever fails
    char Old[4096];
    BackHome() { EXPECT_NE(getcwd(Old, sizeof Old), nullptr); }
    ~BackHome() { EXPECT_EQ(chdir(Old), 0); }
  } backHome;
  ASSERT_EQ(chdir(t.Path().string().c_str()), 0);
  EXPECT_EQ(HostPathOf("C:ARC\\SUB"), "arc/sub");  // X:rest is below the current directory
  EXPECT_EQ(HostPathOf("ARC/SUB\\"), "arc/sub/");
  const std::string below = testkit::Backslashed(t.Path().string());  // the case is kept, only separators change
  EXPECT_EQ(CurrentDirOfDrive(3), "C:" + below);
  ASSERT_EQ(chdir("/"), 0);
  EXPECT_EQ(CurrentDirOfDrive(4), "D:\\");
}

TEST(DirSearch, WildcardSearchIsSortedAndMasked) {
  TempFolder t;
  for (const char* f : {"b.zip", "A.ZIP", "a.zip", "c.arj", "README", "OLD", ".hidden", "old.zip.bak"})
    t.Write(f).string();
  t.MakeDir("sub").string();
  t.MakeDir("Old.Zip").string();  // a folder whose name matches
  const std::string root = ProgramForm(t.Path().string()) + "\\";
  EXPECT_EQ(Names(root + "*.*"), (N{".hidden", "A.ZIP", "a.zip", "b.zip", "c.arj", "OLD",
                                    "Old.Zip", "old.zip.bak", "README", "sub"}));
  EXPECT_EQ(Names(root + "*.ZIP"), (N{"A.ZIP", "a.zip", "b.zip", "Old.Zip"}));
  EXPECT_EQ(Names(root + "*.ZIP", 0x27), (N{"A.ZIP", "a.zip", "b.zip"}));  // no folders asked for
  EXPECT_EQ(Names(root + "OLD.*"), (N{"OLD", "Old.Zip", "old.zip.bak"}));  // "*" runs over dots
  EXPECT_EQ(Names(root + "?.ZIP"), (N{"A.ZIP", "a.zip", "b.zip"}));
  // Without wildcards just the one entry, exact name first.
  EXPECT_EQ(Names(root + "a.zip"), (N{"a.zip"}));
  EXPECT_EQ(Names(root + "B.ZIP"), (N{"b.zip"}));
  EXPECT_EQ(Names(root + "SUB"), (N{"sub"}));
  EXPECT_EQ(Names(root + "."), (N{"."}));
  EXPECT_EQ(Names(root + ".."), (N{".."}));
  EXPECT_EQ(Names(root + "NOTHING"), N{});
  EXPECT_EQ(Names(root + "MISSING\\*.*"), N{});
  EXPECT_EQ(Names(root), N{});  // no name part
}

TEST(DirSearch, ErrorsAreNonZeroAndTheEndStays) {
  TempFolder t;
  t.Write("one.zip").string();
  DirSearch s;
  DirEntry e;
  EXPECT_EQ(s.First(ProgramForm(t.Path().string()) + "\\*.RAR", 0x37, e), ENOENT);
  EXPECT_NE(s.First(ProgramForm(t.Path().string()) + "\\NONE\\*.*", 0x37, e), 0);
  ASSERT_EQ(s.FirstIn(t.Path().string(), "*.*", 0x37, e), 0);
  EXPECT_EQ(e.HostPath, t.HostOf("one.zip"));
  EXPECT_EQ(s.Next(e), ENOENT);
  EXPECT_EQ(s.Next(e), ENOENT);
  s.End();
  EXPECT_EQ(s.Next(e), ENOENT);
}

TEST(DirSearch, EntryCarriesAttributesDateSizeAndHostPath) {
  ScopedZone tz("UTC");
  TempFolder t;
  const std::string plain = t.Write("plain.zip", "12345").string();
  SetMtime(plain, 983449845);  // 2001-03-01 12:30:45 UTC
  const std::string ro = t.Write("ro.zip", "x").string();
  ASSERT_EQ(chmod(ro.c_str(), 0444), 0);
  SetMtime(t.Write("early.zip").string(), 100000000);    // 1973
  SetMtime(t.Write("late.zip").string(), 7258118400);    // 2200
  const std::string big = t.Write("big.zip").string();
  ASSERT_EQ(truncate(big.c_str(), 3LL << 30), 0);  // sparse, 3 GiB
  t.MakeDir("folder").string();

  DirSearch s;
  DirEntry e;
  struct Want { const char* name; uint8_t attr; int64_t size; PackedDateTime time; };
  DateTimeParts p;
  p.Year = 2001, p.Month = 3, p.Day = 1, p.Hour = 12, p.Min = 30, p.Sec = 44;
  const Want wants[] = {
      {"early.zip", 0x20, 0, 0x00210000},
      {"late.zip", 0x20, 0, PackDateTime({2107, 12, 31, 23, 59, 58})},
      {"plain.zip", 0x20, 5, PackDateTime(p)},
      {"ro.zip", 0x21, 1, -1},
      {"big.zip", 0x20, 3LL << 30, -1},
      {"folder", 0x10, 0, -1},
  };
  for (const Want& w : wants) {
    ASSERT_EQ(s.FirstIn(t.Path().string(), w.name, 0x37, e), 0) << w.name;
    EXPECT_EQ(e.Name, w.name);
    EXPECT_EQ(e.Attr, w.attr) << w.name;
    EXPECT_EQ(e.Size, w.size) << w.name;
    if (w.time != -1) {
      EXPECT_EQ(e.Time, w.time) << w.name;
    }
    EXPECT_EQ(e.HostPath, t.HostOf(w.name));
  }
}

TEST(DirSearch, LinksAndSpecialFiles) {
  TempFolder t;
  t.Write("target.zip", "abc").string();
  t.MakeDir("realdir").string();
  ASSERT_EQ(symlink("target.zip", t.HostOf("filelink.zip").c_str()), 0);
  ASSERT_EQ(symlink("gone.zip", t.HostOf("broken.zip").c_str()), 0);
  ASSERT_EQ(symlink("realdir", t.HostOf("dirlink").c_str()), 0);
  ASSERT_EQ(symlink(".", t.HostOf("loop").c_str()), 0);
  ASSERT_EQ(mkfifo(t.HostOf("pipe.zip").c_str(), 0644), 0);
  t.Write("back\\slash.zip").string();

  // No link is delivered by a wildcard: what it points at may lie outside.
  EXPECT_EQ(Names(ProgramForm(t.Path().string()) + "\\*.*"), (N{"realdir", "target.zip"}));
  t.MakeDir("Zdir").string();
  EXPECT_EQ(Names(ProgramForm(t.Path().string()) + "\\*.*", 0x37 | kMustBeDirectory), (N{"realdir", "Zdir"}))
      << "only folders, and no link to one";
  DirSearch s;
  DirEntry e;
  // A named link is what the user named: it stands for its target.
  ASSERT_EQ(s.FirstIn(t.Path().string(), "FILELINK.ZIP", 0x37, e), 0);
  EXPECT_EQ(e.Attr, 0x20);
  EXPECT_EQ(e.Size, 3);
  EXPECT_EQ(e.HostName, "target.zip");
  int error = 0;
  EXPECT_TRUE(OpenListedFile(e, error)) << error;
  // In an open folder, as the walk searches, a named link is not delivered.
  DirSearch inFolder;
  ASSERT_EQ(inFolder.FirstIn(t.Path().string(), "TARGET.ZIP", 0x37, e), 0);
  EXPECT_NE(inFolder.FirstIn(inFolder.Searched(), "FILELINK.ZIP", 0x37, e), 0);
  EXPECT_TRUE(inFolder.Listed());
  // A search naming a link to a folder follows it (the start path may be one).
  ASSERT_EQ(s.FirstIn(t.Path().string(), "DIRLINK", 0x37, e), 0);
  EXPECT_EQ(e.Attr, 0x10);
  EXPECT_EQ(e.Name, "dirlink");
  EXPECT_EQ(s.FirstIn(t.Path().string(), "loop", 0x37, e), 0);
  EXPECT_EQ(Names(ProgramForm(t.Path().string()) + "\\LOOP\\LOOP\\*.ZIP"), (N{"target.zip"}));
  EXPECT_NE(s.FirstIn(t.Path().string(), "broken.zip", 0x37, e), 0);
  EXPECT_NE(s.FirstIn(t.Path().string(), "pipe.zip", 0x37, e), 0);
}

// One read of a folder serving a walk's two passes must deliver what the
// two searches of their own would: the same entries in the same order.
TEST(DirSearch, SubfoldersKeptFromTheFilesListingAreThoseOfASearchOfTheirOwn) {
  TempFolder t;
  for (const char* f : {"b.zip", "A.ZIP", "noext", "x.arj", ".dot.zip", "sub.zip/in.zip", "Sub2/in.zip",
                        "a/in.zip", "dir.d/in.zip", ".hidden/in.zip"})
    t.Write(f).string();
  t.MakeDir("empty").string();
  ASSERT_EQ(symlink("a", t.HostOf("dirlink").c_str()), 0);
  ASSERT_EQ(symlink("b.zip", t.HostOf("filelink.zip").c_str()), 0);
  ASSERT_EQ(mkfifo(t.HostOf("pipe.zip").c_str(), 0644), 0);
  const std::string dir = ProgramForm(t.Path().string()) + "\\";
  const auto all = [](DirSearch& s, int rc, DirEntry& e) {
    std::vector<std::string> seen;
    for (; rc == 0; rc = s.Next(e)) seen.push_back(e.Name + " " + std::to_string(e.Attr) + " " + e.HostPath);
    return seen;
  };
  const std::vector<std::string> ownSubfolders = [&] {
    DirSearch s;
    DirEntry e;
    return all(s, s.First(dir + "*.*", 0x37 | kMustBeDirectory, e), e);
  }();
  EXPECT_EQ(ownSubfolders.size(), 6u);
  for (const char* pattern : {"*.*", "*.zip", "S*", "*", "?", "*.", "nothing*"}) {
    DirSearch own, files, subfolders;
    DirEntry e;
    const std::vector<std::string> ownFiles = all(own, own.First(dir + pattern, 0x37, e), e);
    EXPECT_EQ(all(files, files.First(dir + pattern, 0x37, e, &subfolders), e), ownFiles) << pattern;
    ASSERT_TRUE(subfolders.Listed()) << pattern;
    EXPECT_EQ(all(subfolders, subfolders.Next(e), e), ownSubfolders) << pattern;
    // The same from an open folder, as the walk searches below its start.
    DirSearch inFiles, inSubfolders;
    EXPECT_EQ(all(inFiles, inFiles.FirstIn(own.Searched(), pattern, 0x37, e, &inSubfolders), e), ownFiles)
        << pattern;
    ASSERT_TRUE(inSubfolders.Listed()) << pattern;
    EXPECT_EQ(all(inSubfolders, inSubfolders.Next(e), e), ownSubfolders) << pattern;
  }
  // A named entry is looked up alone: the subfolders are left to a search
  // of their own.
  DirSearch named, subfolders;
  DirEntry e;
  EXPECT_EQ(named.First(dir + "B.ZIP", 0x37, e, &subfolders), 0);
  EXPECT_FALSE(subfolders.Listed());
  // An unreadable folder lists neither.
  EXPECT_NE(named.First(dir + "gone\\*.*", 0x37, e, &subfolders), 0);
  EXPECT_FALSE(subfolders.Listed());
}

TEST(DirSearch, NamesThatCp850LacksStillLeadToTheFile) {
  TempFolder t;
  t.Write("\xE6\x97\xA5.zip", "cjk").string();   // not in 850
  t.Write("caf\xE9.zip", "latin1").string();      // not UTF-8 at all
  t.Write("M\xC3\xBCller.zip", "utf8").string();
  DirSearch s;
  DirEntry e;
  std::vector<std::pair<std::string, std::string>> got;
  for (int rc = s.FirstIn(t.Path().string(), "*.ZIP", 0x37, e); rc == 0; rc = s.Next(e))
    got.emplace_back(e.Name, e.HostPath);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], std::make_pair(std::string("?.zip"), t.HostOf("\xE6\x97\xA5.zip")));
  EXPECT_EQ(got[1], std::make_pair(std::string("caf\x82.zip"), t.HostOf("caf\xE9.zip")));
  EXPECT_EQ(got[2], std::make_pair(std::string("M\x81ller.zip"), t.HostOf("M\xC3\xBCller.zip")));
  // The placeholder form finds the very file by lookup too.
  EXPECT_EQ(HostPathOf(ProgramForm(t.Path().string()) + "\\?.ZIP"), t.HostOf("\xE6\x97\xA5.zip"));
}

}  // namespace
}  // namespace dv
