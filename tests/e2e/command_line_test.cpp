// The command line as a user meets it: banner, usage text and the path the
// run will search, judged from the real program's output.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/format_table.h"
#include "testkit/program_harness.h"

namespace dv {
namespace {

namespace fs = std::filesystem;
using testkit::LineAfter;
using testkit::ProgramForm;
using testkit::ProgramHarness;
using testkit::RunOptions;
using testkit::SplitLines;
using testkit::TempFolder;

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string UsageText(const std::string& programPath) {
  const std::string blanks(19, ' ');
  std::string text;
  for (const std::string& line : std::vector<std::string>{
           " Dalvoren [StartDir][\\FileSpec]    [/S] [/A] [/D] [/V] [/X]",
           "",
           blanks + "/Subdirectories",
           blanks + "/Abfrage(YesNoEsc)",
           blanks + "/DemoModus, nix \xC3\xA4ndern",
           blanks + "/Verbose ...Alles ausgeben",
           blanks + "/LO LogfileOverwrite (Siehe Doku)",
           blanks + "/LA LogFileAppend    ( \"      \" )",
           blanks + "/X eXecute           ( \"      \")",
           "Dalvoren setzt das Datum eines Archives auf die neueste Datei im Archiv.",
           // The table's tags, ZIP,ARJ,RAR,LZH first (checked with the table).
           "Archivformate z.Z.: " + FormatTagList(",") + ", sowie SFX, (soweit mir bekannt :-()",
           "",
           "Wenn im Verzeichnis von " + programPath + " eine Datei DALVOREN.DAT",
           "mit einzelnen Dateinamen existiert, werden diese Dateien im Archiv",
           "ignoriert",
           "Aufbau z.B.:",
           "File_id.diz",
           "files.bbs",
           "Readme.com",
       })
    text += line + "\n";
  return text;
}

TEST(CommandLine, BannerThenUsageWithoutAStartPath) {
  ProgramHarness program;
  const std::string usage = UsageText(ProgramForm(fs::canonical(program.Binary())));
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{}, {"/S"}, {"/s/a/d/v", "/LO", "/x"}}) {
    const testkit::RunResult run = program.Run(args);
    EXPECT_EQ(run.ExitCode, 0);
    const size_t bannerEnd = run.Output.find('\n');
    ASSERT_NE(bannerEnd, std::string::npos) << run.Output;
    EXPECT_EQ(run.Output.compare(0, 17, "Dalvoren/2   V1.2"), 0) << run.Output;
    // The usage follows at once: no ignore-list message, no /X complaint.
    EXPECT_EQ(run.Output.substr(bannerEnd + 1), usage) << args.size() << " arguments";
  }
}

// The rows a temporary tree reproduces: the start path as typed, where the
// program runs, and the "Path : " line it prints.
TEST(CommandLine, StartPathIsSplitIntoDirectoryAndPattern) {
  TempFolder tree;
  const fs::path root = fs::canonical(tree.Path());
  const std::string up = Upper(ProgramForm(root));
  const std::string longName(100, 'l');
  tree.Write("ARC/X.ZIP", "x");
  tree.Write("ARC/a.zip", "a");
  tree.Write("ARC/OLD.TXT", "o");
  tree.Write("STAR/b.zip", "b");
  tree.MakeDir("STAR/A");
  tree.MakeDir(longName);
  tree.Write("COLLECTION99.ZIP", "c");

  struct Row {
    std::vector<std::string> Args;
    fs::path WorkDir;
    std::string Path;
    int ExitCode = 0;
  };
  const std::vector<Row> rows = {
      {{up + "\\ARC"}, root, up + "\\ARC\\*.*"},
      {{up + "\\arc\\"}, root, up + "\\ARC\\*.*"},
      {{up + "\\ARC\\*.ZIP"}, root, up + "\\ARC\\*.ZIP"},
      {{up + "\\ARC\\OLD"}, root, up + "\\ARC\\OLD.*"},
      {{up + "\\ARC\\x.zip"}, root, up + "\\ARC\\X.ZIP"},
      {{"*.ZIP"}, root / "ARC", "*.ZIP"},
      {{"arc"}, root, "ARC\\*.*"},
      {{"C:"}, root, "C:" + ProgramForm(root) + "\\*.*"},
      {{"c:"}, "/", "C:\\*.*"},
      // Held whole: neither the pattern nor a long directory is cut.
      {{"COLLECTION99.ZIP"}, root, "COLLECTION99.ZIP"},
      {{up + "\\" + longName}, root, up + "\\" + Upper(longName) + "\\*.*"},
      // Only the first entry decides: a folder, so a folder "*" is searched,
      // which is not there.
      {{up + "\\STAR\\*"}, root, up + "\\STAR\\*\\*.*", 1},
      // Host paths: '/' separates, as typed, relative or absolute.
      {{root.string() + "/arc/*.zip"}, "/", up + "\\ARC\\*.ZIP"},
      {{"arc/"}, root, "ARC\\*.*"},
      {{"./arc"}, root, ".\\ARC\\*.*"},
      // A single '-' starts no option; "--" alone ends the GNU words, so a
      // folder may be called "--help".
      {{"--", up + "\\ARC"}, root, up + "\\ARC\\*.*"},
  };
  ProgramHarness program;
  for (const Row& row : rows) {
    RunOptions options;
    options.Args = row.Args;
    options.WorkDir = row.WorkDir;
    const testkit::RunResult run = program.Run(options);
    EXPECT_EQ(run.ExitCode, row.ExitCode) << run.Output;
    EXPECT_EQ(LineAfter(run.Output, "Path : "), row.Path) << row.Args.back() << " in " << row.WorkDir;
  }
}

// Words as a Linux shell hands them over: options are whole words, every
// other word is a start path, several are walked in turn. Judged by the
// "Path : " lines, the archives reported (demo mode, so nothing changes)
// and the exit status.
TEST(CommandLine, OptionWordsAndStartPathsOnLinux) {
  TempFolder tree;
  const fs::path root = fs::canonical(tree.Path());
  const std::string up = Upper(ProgramForm(root));
  const auto archive = [&](const std::string& relative) {
    fs::create_directories((root / relative).parent_path());
    fs::copy_file(fs::path(DALVOREN_EXAMPLES) / "plain.zip", root / relative);
  };
  // Each option letter behind a slash of an absolute path.
  const std::vector<std::string> lettered = {"srv", "arc", "data", "var", "xfer", "logs", "last"};
  for (const std::string& folder : lettered) {
    archive(folder + "/in.zip");
    archive(folder + "/sub/below.zip");  // reported only with /S
  }
  archive("my arc/blank.zip");
  archive("glob/one.zip");
  archive("glob/two.zip");
  archive("glob/three.zip");
  archive("s/in.zip");
  archive("tree/lower.zip");
  archive("TREE/upper.zip");

  struct Row {
    std::vector<std::string> Args;
    std::vector<std::string> Paths;     // every "Path : " line, in order
    std::vector<std::string> Reported;  // every archive reported, in order
    int ExitCode;
    std::string ErrorLine;  // a line that must be there, or ""
  };
  Row letters{{"/D"}, {}, {}, 0, ""};
  for (const std::string& folder : lettered) {
    letters.Args.push_back(root.string() + "/" + folder);
    letters.Paths.push_back(up + "\\" + Upper(folder) + "\\*.*");
    letters.Reported.push_back(up + "\\" + Upper(folder) + "\\IN.ZIP");
  }
  const std::string glob = up + "\\GLOB\\";
  const std::vector<Row> rows = {
      letters,
      {{"/D", root.string() + "/my arc"}, {up + "\\MY ARC\\*.*"}, {up + "\\MY ARC\\BLANK.ZIP"}, 0, ""},
      // The shell's expansion of glob/*.zip: every file, in the order given.
      {{"/D", "glob/one.zip", "glob/three.zip", "glob/two.zip"},
       {"GLOB\\ONE.ZIP", "GLOB\\THREE.ZIP", "GLOB\\TWO.ZIP"},
       {"GLOB\\ONE.ZIP", "GLOB\\THREE.ZIP", "GLOB\\TWO.ZIP"}, 0, ""},
      // An option word twice, in either case, and options joined in one word.
      {{"/S", "srv", "/s", "/D"}, {"SRV\\*.*"}, {"SRV\\IN.ZIP", "SRV\\SUB\\BELOW.ZIP"}, 0, ""},
      {{"/s/D", "srv"}, {"SRV\\*.*"}, {"SRV\\IN.ZIP", "SRV\\SUB\\BELOW.ZIP"}, 0, ""},
      // A folder whose path is an option word: with a trailing slash, or ./.
      {{"/D", "./s"}, {".\\S\\*.*"}, {".\\S\\IN.ZIP"}, 0, ""},
      {{"/D", "/s/"}, {"\\S\\*.*"}, {}, 1, "\\S\\   Error Open (IO : 2)"},
      // Glued to a path, an option is part of the path.
      {{"/D", "srv/S"}, {"SRV\\S.*"}, {}, 1, "SRV\\S   Error Open (IO : 2)"},
      {{"/D", "/DEMO"}, {"\\DEMO.*"}, {}, 1, "\\DEMO   Error Open (IO : 2)"},
      // The name typed is found before a sibling that differs in case.
      {{"/D", "tree"}, {"TREE\\*.*"}, {"TREE\\LOWER.ZIP"}, 0, ""},
      {{"/D", "TREE"}, {"TREE\\*.*"}, {"TREE\\UPPER.ZIP"}, 0, ""},
      // A start folder that is not there, and a name that matches nothing:
      // named, and the run goes on with the next path.
      {{"/D", "nope/", "srv"}, {"NOPE\\*.*", "SRV\\*.*"}, {"SRV\\IN.ZIP"}, 1, "NOPE\\   Error Open (IO : 2)"},
      {{"/D", "nope/x.zip"}, {"NOPE\\X.ZIP"}, {}, 1, "NOPE\\   Error Open (IO : 2)"},
      {{"/D", "srv/gone"}, {"SRV\\GONE.*"}, {}, 1, "SRV\\GONE   Error Open (IO : 2)"},
      // A pattern matching nothing in a folder that is there is no failure;
      // with /S a name is a pattern searched in every folder.
      {{"/D", "srv/*.rar"}, {"SRV\\*.RAR"}, {}, 0, ""},
      {{"/D", "/S", "srv/below.zip"}, {"SRV\\BELOW.ZIP"}, {"SRV\\SUB\\BELOW.ZIP"}, 0, ""},
      {{"/D", "/S", "srv/gone.zip"}, {"SRV\\GONE.ZIP"}, {}, 0, ""},
  };
  ProgramHarness program;
  for (const Row& row : rows) {
    RunOptions options;
    options.Args = row.Args;
    options.WorkDir = root;
    const testkit::RunResult run = program.Run(options);
    SCOPED_TRACE(row.Args.back() + "\n" + run.Output);
    std::vector<std::string> paths, reported;
    for (const std::string& line : SplitLines(run.Output)) {
      if (line.rfind("Path : ", 0) == 0) paths.push_back(line.substr(7));
      if (line.rfind("ZIP: ", 0) == 0) reported.push_back(line.substr(5));
    }
    EXPECT_EQ(paths, row.Paths);
    EXPECT_EQ(reported, row.Reported);
    EXPECT_EQ(run.ExitCode, row.ExitCode);
    if (!row.ErrorLine.empty()) {
      // Right after its own "Path : " line.
      EXPECT_NE(run.Output.find("Path : " + row.Paths.front() + "\n" + row.ErrorLine + "\n"), std::string::npos);
    } else {
      EXPECT_EQ(run.Output.find("Error"), std::string::npos);
    }
  }
  // The glob as a shell expands it: every file, in the shell's order.
  RunOptions shell;
  shell.Wrapper = {"/bin/sh", "-c", "exec \"$0\" glob/*.zip /D"};
  shell.WorkDir = root;
  std::vector<std::string> paths;
  for (const std::string& line : SplitLines(program.Run(shell).Output))
    if (line.rfind("Path : ", 0) == 0) paths.push_back(line.substr(7));
  EXPECT_EQ(paths, (std::vector<std::string>{"GLOB\\ONE.ZIP", "GLOB\\THREE.ZIP", "GLOB\\TWO.ZIP"}));
  // Only option words: the usage, as without words.
  EXPECT_NE(program.Run({"/S/S", "/lo/LA"}).Output.find(" Dalvoren [StartDir]"), std::string::npos);
}

// One suspect count and one clean-up file for all start paths.
TEST(CommandLine, SeveralStartPathsShareOneCleanupFile) {
  TempFolder tree;
  tree.Write("a/EMPTY.ZIP");
  tree.Write("b/EMPTY.ARJ");
  ProgramHarness program;
  RunOptions options;
  options.Args = {"a", "/LO", "b"};
  options.WorkDir = tree.Path();
  const testkit::RunResult run = program.Run(options);
  EXPECT_EQ(run.ExitCode, 0) << run.Output;
  EXPECT_EQ(LineAfter(run.Output, "Anzahl \"suspekter\" Dateien : "), "2") << run.Output;
  const std::string file = testkit::ReadText(program.Dir() / "ZIP_CLN.CMD");
  const size_t first = file.find("A\\ EMPTY.ZIP"), second = file.find("B\\ EMPTY.ARJ");
  EXPECT_NE(first, std::string::npos) << file;
  EXPECT_NE(second, std::string::npos) << file;
  EXPECT_LT(first, second) << file;
}

// The words a Linux user types by habit: help and version end the run with
// 0, any other "--" word is refused with 2 before anything is walked.
TEST(CommandLine, GnuWordsAreAnsweredAndAnUnknownOneWalksNothing) {
  TempFolder tree;
  const fs::path archive = tree.Path() / "A.ZIP";
  fs::copy_file(fs::path(DALVOREN_EXAMPLES) / "plain.zip", archive);
  const auto before = fs::last_write_time(archive);
  ProgramHarness program;
  const std::string usage = UsageText(ProgramForm(fs::canonical(program.Binary())));
  const std::string version = std::string("dalvoren ") + DALVOREN_VERSION + "\n";
  const std::string dir = ProgramForm(tree.Path());
  struct Row {
    std::vector<std::string> Args;
    int ExitCode;
    std::string Shown;  // behind the banner line; for --help its beginning
    bool Help = false;
  };
  const std::vector<Row> rows = {
      {{"--help"}, 0, usage, true},
      {{"-h"}, 0, usage, true},
      {{dir, "/LO", "-h", "--dry-run"}, 0, usage, true},  // the first such word decides
      {{"--version"}, 0, version},
      {{dir, "/S", "--version"}, 0, version},
      {{"--dry-run", dir, "/S", "/LO"}, 2, "Unbekannte Option : --dry-run\n" + usage},
      {{dir, "/LO", "--HELP"}, 2, "Unbekannte Option : --HELP\n" + usage},
      {{dir, "/LO", "--=x", "--help"}, 2, "Unbekannte Option : --=x\n" + usage},
      {{"--"}, 0, usage},  // no start path, as without words
  };
  for (const Row& row : rows) {
    const testkit::RunResult run = program.Run(row.Args);
    SCOPED_TRACE(row.Args.front() + " ... " + row.Args.back());
    EXPECT_EQ(run.ExitCode, row.ExitCode);
    const size_t bannerEnd = run.Output.find('\n');
    ASSERT_NE(bannerEnd, std::string::npos) << run.Output;
    EXPECT_EQ(run.Output.compare(0, 17, "Dalvoren/2   V1.2"), 0) << run.Output;
    const std::string shown = run.Output.substr(bannerEnd + 1);
    if (!row.Help) {
      EXPECT_EQ(shown, row.Shown);
      continue;
    }
    // The whole usage: the forms of a start path, the companion folder in
    // use and the exit status follow, and the manual page ends it.
    EXPECT_EQ(shown.compare(0, row.Shown.size(), row.Shown), 0) << shown;
    const std::string more = shown.substr(std::min(shown.size(), row.Shown.size()));
    for (const std::string& part : {std::string("/srv/arc"), std::string("arc/*.zip"),
                                    ProgramForm(fs::canonical(program.Dir())) + "\\", std::string("128+n")})
      EXPECT_NE(more.find(part), std::string::npos) << part << " in\n" << more;
    const std::string end = "man dalvoren\n";
    EXPECT_EQ(shown.compare(shown.size() - std::min(shown.size(), end.size()), end.size(), end), 0) << shown;
  }
  EXPECT_EQ(fs::last_write_time(archive), before) << "an archive was re-dated";
  EXPECT_FALSE(fs::exists(program.Dir() / "ZIP_CLN.CMD")) << "a log was written";
  // The same words without the refused one do both.
  EXPECT_EQ(program.Run({dir, "/S", "/LO"}).ExitCode, 0);
  EXPECT_NE(fs::last_write_time(archive), before);
  EXPECT_TRUE(fs::exists(program.Dir() / "ZIP_CLN.CMD"));
}

// The banner's release and the version the package carries are one.
TEST(CommandLine, VersionMatchesTheBanner) {
  const std::string version = DALVOREN_VERSION;
  const std::string banner = std::string("Dalvoren/2   V") + version.substr(0, version.rfind('.'));
  ProgramHarness program;
  const testkit::RunResult run = program.Run({"--version"});
  EXPECT_EQ(run.Output, banner + " - Archivdatum = neueste Datei im Archiv\ndalvoren " + version + "\n");
}

// The clean-up interpreter answers the same words, and refuses any other
// command line than /C FILE.
TEST(CommandLine, InterpreterAnswersHelpAndVersion) {
  ProgramHarness program;
  RunOptions options;
  options.Program = program.AddInterpreter();
  const std::string version = std::string("dalvoren-cmd ") + DALVOREN_VERSION + "\n";
  struct Row {
    std::vector<std::string> Args;
    int ExitCode;
    std::string Begins, Ends;
  };
  for (const Row& row : std::vector<Row>{
           {{"--version"}, 0, version, version},
           {{"--help"}, 0, "Aufruf : dalvoren-cmd /C ZIP_CLN.CMD\n", "man dalvoren-cmd\n"},
           {{"-h"}, 0, "Aufruf : dalvoren-cmd /C ZIP_CLN.CMD\n", "man dalvoren-cmd\n"},
           {{"--what"}, 2, "Aufruf : dalvoren-cmd /C ZIP_CLN.CMD\n", "ZIP_CLN.CMD\n"},
       }) {
    options.Args = row.Args;
    const testkit::RunResult run = program.Run(options);
    EXPECT_EQ(run.ExitCode, row.ExitCode) << row.Args[0];
    EXPECT_EQ(run.Output.compare(0, row.Begins.size(), row.Begins), 0) << run.Output;
    ASSERT_GE(run.Output.size(), row.Ends.size()) << run.Output;
    EXPECT_EQ(run.Output.substr(run.Output.size() - row.Ends.size()), row.Ends) << run.Output;
  }
}

TEST(CommandLine, ExecuteWithoutALogIsRefusedAndTheRunGoesOn) {
  TempFolder tree;
  tree.Write("DIR.TXT", "x");  // so that the start path names something
  ProgramHarness program;
  RunOptions options;
  options.WorkDir = tree.Path();
  options.Args = {"/x", "DIR"};
  testkit::RunResult run = program.Run(options);
  EXPECT_EQ(run.ExitCode, 0);
  const std::vector<std::string> lines = SplitLines(run.Output);
  ASSERT_GE(lines.size(), 3u) << run.Output;
  EXPECT_EQ(lines[1], "Execute nur mit Logfile zusammen");
  EXPECT_EQ(LineAfter(run.Output, "Path : "), "DIR.*");
  // /X was taken back: no interpreter is started (COMSPEC is unset).
  EXPECT_EQ(run.Output.find("Fehler Execute"), std::string::npos) << run.Output;

  options.Args = {"DIR", "/X/LO"};
  run = program.Run(options);
  EXPECT_EQ(run.Output.find("Execute nur"), std::string::npos) << run.Output;
}

}  // namespace
}  // namespace dv
