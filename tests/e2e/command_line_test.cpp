// The command line as a user meets it: banner, usage text and the path the
// run will search, judged from the real program's output.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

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
           "Archivformate z.Z.: ZIP,ARJ,RAR,LZH, sowie SFX, (soweit mir bekannt :-()",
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
  tree.Write("STAR/b.zip", "b");
  tree.MakeDir("STAR/A");
  tree.MakeDir(longName);

  struct Row {
    std::vector<std::string> Args;
    fs::path WorkDir;
    std::string Path;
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
      {{up + "\\ARC\\COLLECTION99.ZIP"}, root, up + "\\ARC\\COLLECTION99.ZIP"},
      {{up + "\\" + longName}, root, up + "\\" + Upper(longName) + "\\*.*"},
      // Only the first entry decides: a folder, so nothing will match below it.
      {{up + "\\STAR\\*"}, root, up + "\\STAR\\*\\*.*"},
      // The later path wins.
      {{up + "\\NOPE", up + "\\ARC"}, root, up + "\\ARC\\*.*"},
      // Options anywhere inside a word; what remains is the path.
      {{up + "\\ARC/S"}, root, up + "\\ARC\\*.*"},
      {{"/DEMO"}, root, "EMO.*"},
      {{"C:/SRC"}, root, "C:RC.*"},
      {{"/S/S"}, root, "/S.*"},
      {{"/LO/LA" + up + "\\ARC/S/A"}, root, up + "\\ARC\\*.*"},
      // A single '-' starts no option; "--" alone ends the GNU words, so a
      // folder may be called "--help".
      {{"-x"}, root, "-X.*"},
      {{"-H"}, root, "-H.*"},
      {{"--", up + "\\ARC"}, root, up + "\\ARC\\*.*"},
      {{"/S", "--", "--help", "-h"}, root, "-H.*"},
  };
  ProgramHarness program;
  for (const Row& row : rows) {
    RunOptions options;
    options.Args = row.Args;
    options.WorkDir = row.WorkDir;
    const testkit::RunResult run = program.Run(options);
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(LineAfter(run.Output, "Path : "), row.Path) << row.Args.back() << " in " << row.WorkDir;
  }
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
    std::string Shown;  // behind the banner line
  };
  const std::vector<Row> rows = {
      {{"--help"}, 0, usage},
      {{"-h"}, 0, usage},
      {{dir, "/LO", "-h", "--dry-run"}, 0, usage},  // the first such word decides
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
    EXPECT_EQ(run.Output.substr(bannerEnd + 1), row.Shown);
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

TEST(CommandLine, ExecuteWithoutALogIsRefusedAndTheRunGoesOn) {
  TempFolder tree;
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
