// Where the real program keeps its companion files when its own folder is
// not the user's, as for an installed program: run as nobody where the test
// runs as root, otherwise as the user with the program's folder read-only.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "testkit/files.h"
#include "testkit/program_harness.h"

namespace dv {
namespace {

namespace fs = std::filesystem;
using testkit::LineAfter;
using testkit::ProgramForm;
using testkit::ProgramHarness;
using testkit::RunOptions;
using testkit::RunResult;
using testkit::TempFolder;

// Mode 0755: everyone may read and enter, only the owner may write. The program may run as nobody,
// which has to pass through folders the test's own user created.
constexpr fs::perms kOpen = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec;

// Masking with 07777 drops the file type bits, so a private directory's 040700 comes back as 0700.
// A failed stat gives 0, which cannot equal the 0700 expected below, so a missing folder fails the
// check.
unsigned ModeOf(const fs::path& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(CompanionFolder, TheUsersOwnUnlessThePortableOrTheNamedOne) {
  std::vector<std::string> asUser;
  const passwd* nobody = getpwnam("nobody");
  // Root passes over permission bits, so a read-only program folder would not hold it back; hence
  // the drop to nobody. For any other user asUser stays empty and the program runs without a
  // wrapper.
  if (geteuid() == 0) {
    if (nobody == nullptr || access("/usr/bin/setpriv", X_OK) != 0)
      GTEST_SKIP() << "run as root, and there is no nobody or no setpriv to drop to";
    asUser = {"/usr/bin/setpriv", "--reuid=" + std::to_string(nobody->pw_uid),
              "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups"};
  }
  // Does nothing unless the test runs as root; then nobody must own the folders it is to write in.
  // A failed ASSERT leaves only this lambda, not the test.
  const auto own = [&](const fs::path& path) {
    if (nobody != nullptr && geteuid() == 0) {
      ASSERT_EQ(chown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
  };

  TempFolder place;
  const fs::path root = fs::canonical(place.Path());
  fs::permissions(root, kOpen);
  const fs::path tree = place.MakeDir("tree");
  place.Write("tree/EMPTY.ZIP");  // a suspect, so /LO writes a line
  fs::permissions(tree, fs::perms::all);

  struct Row {
    const char* What;
    std::vector<std::pair<std::string, std::string>> Env;  // "@" stands for the row's own folder
    const char* BesideProgram;  // a file put beside the program, or ""
    std::string Expected;       // the companion folder, below the row's folder; "" the program's
    bool PerUser;               // made on the first write, open to the user alone
  };
  // The DALVOREN_HOME row also puts DALVOREN.DAT beside the program, so it shows the variable
  // outranking a portable install.
  const std::vector<Row> rows = {
      {"nothing set", {{"HOME", "@"}}, "", ".config/dalvoren/", true},
      {"XDG_CONFIG_HOME", {{"HOME", "@/home"}, {"XDG_CONFIG_HOME", "@/xdg"}}, "", "xdg/dalvoren/", true},
      {"a relative XDG_CONFIG_HOME is ignored", {{"HOME", "@"}, {"XDG_CONFIG_HOME", "xdg"}}, "",
       ".config/dalvoren/", true},
      {"DALVOREN_HOME wins", {{"HOME", "@"}, {"DALVOREN_HOME", "@/named"}}, "DALVOREN.DAT", "named/", false},
      {"a portable install with its ignore list", {{"HOME", "@"}}, "DALVOREN.DAT", "", false},
      {"a portable install with its work script", {{"HOME", "@"}}, "ZIP_WORK", "", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.What);
    TempFolder mine;
    const fs::path folder = fs::canonical(mine.Path());
    fs::permissions(folder, kOpen);
    own(folder);
    fs::create_directory(folder / "named");
    own(folder / "named");
    // The order counts: the companion file is copied in before the folder becomes read-only,
    // because an ordinary user could not add it afterwards.
    ProgramHarness program("bin");
    fs::permissions(program.Dir().parent_path(), kOpen);
    if (*row.BesideProgram)
      fs::copy_file(fs::path(DALVOREN_EXAMPLES) / "DALVOREN.DAT", program.Dir() / row.BesideProgram);
    fs::permissions(program.Dir(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                       fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);

    RunOptions options;
    options.Wrapper = asUser;
    options.WorkDir = tree;
    // The pair is taken by value, so the row keeps its "@". With it "@/xdg" becomes the row's
    // folder plus "/xdg", while a bare "xdg" stays relative.
    for (auto [name, value] : row.Env) {
      if (value.compare(0, 1, "@") == 0) value = folder.string() + value.substr(1);
      options.Env.emplace_back(name, value);
    }
    // Appending "" adds a trailing separator, so this path ends like the "named/" and
    // ".config/dalvoren/" forms.
    const fs::path expected = row.Expected.empty() ? fs::canonical(program.Dir()) / "" : folder / row.Expected;

    options.Args = {"--help"};
    RunResult run = program.Run(options);
    EXPECT_EQ(LineAfter(run.Output, "Begleitdateien DALVOREN.DAT, ZIP_CLN.CMD, ZIP_WORK in : "),
              ProgramForm(expected))
        << run.Output;
    // This run has to come before the /LO run: it shows that looking for a missing ignore list
    // does not create the folder.
    options.Args = {"."};
    run = program.Run(options);
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    if (row.PerUser) {
      EXPECT_EQ(LineAfter(run.Output, "File fehlt : "), ProgramForm(expected) + "DALVOREN.DAT") << run.Output;
      EXPECT_FALSE(fs::exists(expected)) << "made without a file to write";
    }

    options.Args = {".", "/LO"};
    run = program.Run(options);
    if (!row.PerUser && row.Expected.empty()) {
      // A read-only portable install: the clean-up file cannot be written.
      EXPECT_EQ(run.ExitCode, 1) << run.Output;
      EXPECT_NE(LineAfter(run.Output, "Error Open ("), "<missing>") << run.Output;
      continue;
    }
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_TRUE(fs::is_regular_file(expected / "ZIP_CLN.CMD")) << run.Output;
    if (row.PerUser) {
      EXPECT_EQ(ModeOf(expected), 0700u);
      // With only HOME set, .config did not exist either, so the run had to make both levels, and
      // each must be private.
      if (row.Expected == ".config/dalvoren/") {
        EXPECT_EQ(ModeOf(folder / ".config"), 0700u);
      }
    }
  }
}

}  // namespace
}  // namespace dv
