// Names that would steer a terminal, in file names and in the members of
// every format, run through the real program into a pipe, a file and a
// terminal, and in the names of folders and of what cannot be opened or
// re-dated: nothing but the program's own line ends reaches the output raw.
#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "testkit/arj_builder.h"
#include "testkit/files.h"
#include "testkit/lzh_builder.h"
#include "testkit/program_harness.h"
#include "testkit/rar_builder.h"
#include "testkit/zip_builder.h"

namespace dv {
namespace {

namespace fs = std::filesystem;
using testkit::Console;
using testkit::Packed;
using testkit::ProgramForm;
using testkit::ProgramHarness;
using testkit::RunOptions;
using testkit::RunResult;

struct Hostile {
  std::string Raw;    // as stored
  std::string Shown;  // as listed: upper-cased, each control byte '?'
};

// ESC sequences that set the window title and clear the screen, BEL, CR
// (which would hide what comes before it), LF, TAB, NUL and DEL.
const std::vector<Hostile>& Names() {
  static const std::vector<Hostile> names = {
      {"evil\x1B]0;title\x07\x1B[2J.txt", "EVIL?]0;TITLE??[2J.TXT"},
      {"cr\rhidden.txt", "CR?HIDDEN.TXT"},
      {"lf\nline.txt", "LF?LINE.TXT"},
      {"tab\tname.txt", "TAB?NAME.TXT"},
      {std::string("nul\0name.txt", 12), "NUL?NAME.TXT"},
      {"del\x7Fname.txt", "DEL?NAME.TXT"},
  };
  return names;
}

const std::string& Newest() { return Names()[0].Shown; }  // the first is the newest member

std::string AsText(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string Zip() {
  std::vector<testkit::ZipMember> members;
  for (size_t i = 0; i < Names().size(); ++i) members.emplace_back(Names()[i].Raw, Packed(2010, 1, 10 - i), "x");
  return AsText(testkit::BuildZip(members));
}

std::string Arj() {
  std::vector<testkit::Bytes> parts = {testkit::ArjMainHeader()};
  for (size_t i = 0; i < Names().size(); ++i) {
    if (Names()[i].Raw.find('\0') != std::string::npos) continue;  // an ARJ name ends at NUL
    testkit::ArjEntry e;
    e.Name = Names()[i].Raw;
    e.Date = testkit::Packed(2010, 1, static_cast<unsigned>(10 - i));
    parts.push_back(testkit::ArjHeader(e));
  }
  parts.push_back(testkit::ArjEnd());
  testkit::Bytes all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return AsText(all);
}

std::string Rar() {
  testkit::RarBuilder b;
  b.Marker().MainHeader();
  for (size_t i = 0; i < Names().size(); ++i)
    b.Add({Names()[i].Raw, Packed(2010, 1, static_cast<unsigned>(10 - i))});
  return AsText(b.Bytes());
}

// Levels 0 and 2; at level 2 a directory holds the escape sequence too.
std::string Lzh() {
  testkit::LzhBuilder b;
  for (size_t i = 0; i < Names().size(); ++i) {
    testkit::LzhBuilder::Member m;
    m.Name = Names()[i].Raw;
    m.Date = Packed(2010, 1, static_cast<unsigned>(10 - i));
    b.Level0(m);
  }
  testkit::LzhBuilder::Member dir;
  dir.Name = "x.txt";
  dir.Dir = "d\x1B[2J\\";
  dir.UnixTime = 1230768000;  // 2009-01-01 00:00:00 UTC
  b.Level2(dir).End();
  return AsText(b.Bytes());
}

class HostileNames : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.Write("MEMBERS.ARJ", Arj());
    tree_.Write("MEMBERS.RAR", Rar());
    tree_.Write("MEMBERS.LZH", Lzh());
    // File names hold the same bytes, NUL aside (no file name can).
    for (const Hostile& name : Names()) {
      if (name.Raw.find('\0') != std::string::npos) continue;
      tree_.Write(name.Raw.substr(0, name.Raw.size() - 4) + ".zip", Zip());
    }
    const fs::path badterm = fs::path(DALVOREN_CORPUS) / "lzh/lhasa/regression/badterm.lzh";
    haveCorpus_ = fs::is_regular_file(badterm);
    if (haveCorpus_) fs::copy_file(badterm, tree_.Path() / "badterm.lzh");
  }

  RunResult Run(Console mode, std::vector<std::string> args) {
    RunOptions options;
    options.Mode = mode;
    options.Args = std::move(args);
    options.Args.push_back(ProgramForm(tree_.Path()));
    options.TimeoutSeconds = 20;
    RunResult run = program_.Run(options);
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_FALSE(run.TimedOut);
    return run;
  }

  // The folder as the report shows it: program form, upper-cased, ending in '\'.
  std::string Folder() const {
    std::string s = ProgramForm(tree_.Path()) + "\\";
    for (char& c : s)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
  }

  testkit::TempFolder tree_;
  ProgramHarness program_;
  bool haveCorpus_ = false;
};

TEST_F(HostileNames, NoControlByteReachesTheOutput) {
  const struct {
    Console mode;
    const char* what;
  } outputs[] = {
      {Console::None, "pipe"}, {Console::TerminalStdoutToFile, "file"}, {Console::Terminal, "terminal"}};
  for (const auto& o : outputs) {
    for (const bool verbose : {true, false}) {
      SCOPED_TRACE(std::string(o.what) + (verbose ? " /V" : ""));
      std::vector<std::string> args = {"/D"};
      if (verbose) args.push_back("/V");
      const RunResult run = Run(o.mode, args);
      EXPECT_EQ(testkit::ControlBytesInsideLines(run.Output), "") << run.Output;
      // Each archive is reported with the newest member's name, and each
      // hostile file name by the name shown in place of its raw bytes.
      for (const char* tag : {"ZIP: ", "ARJ: ", "RAR: ", "LZH: "})
        EXPECT_NE(run.Output.find(tag), std::string::npos) << tag;
      EXPECT_NE(run.Output.find("Grund : " + Newest()), std::string::npos);
      for (const Hostile& name : Names()) {
        if (name.Raw.find('\0') != std::string::npos) continue;
        const std::string file = Folder() + name.Shown.substr(0, name.Shown.size() - 4) + ".ZIP";
        EXPECT_NE(run.Output.find("ZIP: " + file + "\n"), std::string::npos) << file;
        if (verbose) {
          EXPECT_NE(run.Output.find("File : " + file + "\n"), std::string::npos) << file;
        }
      }
      if (verbose) {
        for (const Hostile& name : Names())
          EXPECT_NE(run.Output.find(name.Shown + std::string(30 - name.Shown.size(), ' ') + " "),
                    std::string::npos)
              << name.Shown;
        EXPECT_NE(run.Output.find("D?[2J\\X.TXT"), std::string::npos);
        if (haveCorpus_) {
          EXPECT_NE(run.Output.find("?]2;MALICIOUS??"), std::string::npos);
        }
      }
    }
  }
}

// The names only look different: the files are still found, read and
// re-dated.
TEST_F(HostileNames, HostileFileNamesAreStillRedated) {
  const RunResult run = Run(Console::None, {});
  EXPECT_EQ(testkit::ControlBytesInsideLines(run.Output), "");
  // The newest member's date, 10.01.2010-00:00:00, in the harness's UTC.
  const auto newest = std::chrono::system_clock::from_time_t(1263081600);
  for (const Hostile& name : Names()) {
    if (name.Raw.find('\0') != std::string::npos) continue;
    const fs::path file = tree_.Path() / (name.Raw.substr(0, name.Raw.size() - 4) + ".zip");
    const auto written = std::chrono::system_clock::now() +
                         std::chrono::duration_cast<std::chrono::system_clock::duration>(
                             fs::last_write_time(file) - fs::file_time_type::clock::now());
    EXPECT_LT(std::chrono::abs(written - newest), std::chrono::seconds(2)) << name.Shown;
  }
}

// Folder names hold the same bytes: the paths of the report lines show them
// as '?', and the archives below are read and re-dated.
TEST_F(HostileNames, HostileFolderNamesInEveryPath) {
  testkit::TempFolder tree;
  const struct {
    std::string raw, shown;
  } folders[] = {{"dir\x1B]0;title\x07", "DIR?]0;TITLE?"}, {"cr\rlf\n", "CR?LF?"}, {"tab\tdel\x7F", "TAB?DEL?"}};
  for (const auto& f : folders) tree.Write(f.raw + "/inner\x1B[2J/in.zip", Zip());
  RunOptions options;
  options.Args = {ProgramForm(tree.Path()), "/S", "/V"};
  const RunResult run = program_.Run(options);
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(testkit::ControlBytesInsideLines(run.Output), "") << run.Output;
  std::string start = ProgramForm(tree.Path()) + "\\";
  for (char& c : start)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  const auto newest = std::chrono::system_clock::from_time_t(1263081600);  // 10.01.2010, UTC
  for (const auto& f : folders) {
    const std::string file = start + f.shown + "\\INNER?[2J\\IN.ZIP";
    EXPECT_NE(run.Output.find("File : " + file + "\n"), std::string::npos) << file;
    EXPECT_NE(run.Output.find("ZIP: " + file + "\n"), std::string::npos) << file;
    const fs::path archive = tree.Path() / f.raw / "inner\x1B[2J" / "in.zip";
    const auto written = std::chrono::system_clock::now() +
                         std::chrono::duration_cast<std::chrono::system_clock::duration>(
                             fs::last_write_time(archive) - fs::file_time_type::clock::now());
    EXPECT_LT(std::chrono::abs(written - newest), std::chrono::seconds(2)) << f.shown;
  }
}

// The lines that name what the host refused: a folder that cannot be read,
// an archive that cannot be opened and one that cannot be re-dated, each
// with a hostile name, for a run as `nobody`.
TEST_F(HostileNames, RefusedFoldersAndArchivesAreNamedHarmlessly) {
  const passwd* nobody = getpwnam("nobody");
  if (geteuid() != 0) GTEST_SKIP() << "not run as root, so there is no other user to drop to";
  if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
  if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv (util-linux)";
  testkit::TempFolder tree;
  const auto open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                    fs::perms::others_read | fs::perms::others_exec;
  fs::permissions(tree.Path(), open);
  fs::permissions(program_.Dir(), open);
  tree.Write("locked\x1B]0;t\x07/in.zip", Zip());
  fs::permissions(tree.Path() / "locked\x1B]0;t\x07", fs::perms::owner_all);
  const fs::path shut = tree.Write("shut\x1B[2J\r.zip", Zip());
  fs::permissions(shut, fs::perms::owner_read | fs::perms::owner_write);
  const fs::path others = tree.Write("others\x07\x7F.zip", Zip());
  fs::permissions(others, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);

  RunOptions options;
  options.Args = {ProgramForm(tree.Path()), "/S"};
  options.Wrapper = {"/usr/bin/setpriv", "--reuid=" + std::to_string(nobody->pw_uid),
                     "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups"};
  options.WorkDir = "/";
  const RunResult run = program_.Run(options);
  EXPECT_EQ(run.ExitCode, 1) << "what could not be opened is a failure";
  EXPECT_EQ(testkit::ControlBytesInsideLines(run.Output), "") << run.Output;
  std::string start = ProgramForm(tree.Path()) + "\\";
  for (char& c : start)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  // The error lines keep the case of the name as the host has it.
  for (const std::string& line : {start + "locked?]0;t?\\   Error Open (IO : 13)\n",
                                 start + "shut?[2J?.zip   Error Open (IO : 13)\n",
                                 "ZIP: " + start + "OTHERS??.ZIP\n",
                                 start + "others??.zip   Error Redate (IO : 1)\n"})
    EXPECT_NE(run.Output.find(line), std::string::npos) << line << "\n" << run.Output;
}

}  // namespace
}  // namespace dv
