// The clean-up pipeline on Linux as a user runs it: /LO or /LA writes
// ZIP_CLN.CMD, /X runs it through dalvoren-cmd, and ZIP_WORK gets every
// suspect's folder and name exactly, or nothing at all.
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "testkit/files.h"
#include "testkit/program_harness.h"

namespace dv {
namespace {

namespace fs = std::filesystem;
using testkit::LineAfter;
using testkit::ProgramForm;
using testkit::ProgramHarness;
using testkit::ReadText;
using testkit::RunOptions;
using testkit::RunResult;
using testkit::SplitLines;
using testkit::TempFolder;

const std::string kCountPrefix = "Anzahl \"suspekter\" Dateien : ";
const size_t kHeaderSize = 222;

void WriteScript(const fs::path& path, const std::string& body) {
  std::ofstream(path, std::ios::binary) << "#!/bin/sh\n" << body;
  fs::permissions(path, fs::perms::owner_all);
}

// A ZIP_WORK that records its arguments, one call per line, fields split by
// a byte no test name holds.
void WriteRecorder(const fs::path& path, const fs::path& record) {
  WriteScript(path, "printf '%s\\037%s\\037%s\\037%s\\n' \"$#\" \"$1\" \"$2\" \"$3\" >> '" +
                        record.string() + "'\n[ \"$1\" = 4 ] && exit 7\nexit 0\n");
}

using Call = std::tuple<std::string, std::string, std::string>;  // reason, folder, name

std::multiset<Call> Recorded(const fs::path& record) {
  std::multiset<Call> calls;
  std::ifstream in(record, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    size_t from = 0;
    for (size_t at; (at = line.find('\037', from)) != std::string::npos; from = at + 1)
      f.push_back(line.substr(from, at - from));
    f.push_back(line.substr(from));
    EXPECT_EQ(f.size(), 4u) << line;
    if (f.size() != 4) continue;
    EXPECT_EQ(f[0], "3") << "ZIP_WORK gets three arguments: " << line;
    calls.insert({f[1], f[2], f[3]});
  }
  return calls;
}

// The lines of ZIP_CLN.CMD, which end with CR LF.
std::vector<std::string> FileLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t at; (at = text.find("\r\n", from)) != std::string::npos; from = at + 2)
    lines.push_back(text.substr(from, at - from));
  if (from < text.size()) lines.push_back(text.substr(from));
  return lines;
}

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Runs of the real program over a tree, the program's folder holding the
// interpreter and a recording ZIP_WORK.
class CleanupRun : public ::testing::Test {
 protected:
  explicit CleanupRun(const std::string& programFolder = "")
      : program_(programFolder), tree_path_(fs::canonical(tree_.Path())) {
    program_.AddInterpreter();
    WriteRecorder(program_.Dir() / "ZIP_WORK", Record());
  }
  fs::path Record() const { return recordDir_.Path() / "record"; }
  fs::path CleanupFile() const { return program_.Dir() / "ZIP_CLN.CMD"; }
  // `exitCode`: 1 for a run whose clean-up file could not be opened or
  // written whole.
  RunResult Run(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env = {},
                long long sizeLimit = -1, int exitCode = 0) const {
    RunOptions options;
    options.Args = std::move(args);
    options.Args.push_back(ProgramForm(tree_path_));
    options.Env = std::move(env);
    options.WorkDir = tree_path_;
    options.FileSizeLimit = sizeLimit;
    RunResult run = program_.Run(options);
    EXPECT_EQ(run.ExitCode, exitCode) << run.Output;
    return run;
  }
  std::string Folder(const std::string& below = "") const {
    return tree_path_.string() + "/" + below;
  }

  TempFolder recordDir_;
  ProgramHarness program_;
  TempFolder tree_;
  fs::path tree_path_;
};

// Names with everything a command interpreter would split at, escape or
// expand, in folders with the same characters: ZIP_WORK gets each one's
// folder and name exactly. Each case has a parent of its own, so that no
// placeholder can fit a sibling.
class RoundTrip : public CleanupRun, public ::testing::WithParamInterface<const char*> {
 protected:
  RoundTrip() : CleanupRun(GetParam()) {}
};

TEST_P(RoundTrip, ZipWorkGetsEveryFolderAndNameExactly) {
  const std::vector<std::string> texts = {
      " ", "  ", ",", ";", "=", "&", "|", "<", ">", "^", "%", "%PATH%", "!", "(", ")", "\"",
      "M\xC3\xBCll \xC3\xA4\xC3\x9F", "\xE6\x97\xA5\xE6\x9C\xAC", " leading", "a\tb",
      std::string(200, 'x'), "a b&c"};
  std::multiset<Call> expected;
  int n = 0;
  for (const std::string& text : texts) {
    const std::string folder = std::to_string(n++) + "/" + text;
    tree_.Write(folder + "/" + text + ".zip");
    expected.insert({"1", Folder(folder) + "/", text + ".zip"});
  }
  tree_.Write("OLD.ZIP");
  expected.insert({"1", Folder(), "OLD.ZIP"});

  const RunResult run = Run({"/S", "/LO", "/X"});
  EXPECT_EQ(LineAfter(run.Output, kCountPrefix), std::to_string(expected.size())) << run.Output;
  EXPECT_EQ(run.Output.find("Zeile"), std::string::npos) << run.Output;
  EXPECT_EQ(run.Output.find("Fehler"), std::string::npos) << run.Output;
  EXPECT_EQ(Recorded(Record()), expected);

  // An ordinary name in an ordinary folder is written as it always was.
  const std::string work = ProgramForm(program_.Dir() / "ZIP_WORK");
  const bool plain = work.find(' ') == std::string::npos;
  const std::string line = "CALL " + (plain ? work : "\"" + work + "\"") + " 1 " +
                           Upper(ProgramForm(tree_path_)) + "\\ OLD.ZIP\r\n";
  EXPECT_NE(ReadText(CleanupFile()).find(line), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(ProgramFolders, RoundTrip, ::testing::Values("", "prog a b&c"),
                         [](const auto& info) { return info.index == 0 ? "Plain" : "BlanksAndAmpersand"; });

// What the interpreter does not understand, or cannot find exactly once, is
// reported with its line number and never run.
class Interpreter : public CleanupRun {
 protected:
  RunResult Interpret(const std::string& content) {
    const fs::path file = recordDir_.Path() / "ZIP_CLN.CMD";
    std::ofstream(file, std::ios::binary) << content;
    RunOptions options;
    options.Program = program_.Dir() / "dalvoren-cmd";
    // As dalvoren starts a COMSPEC: the switches in front of /C change nothing.
    options.Args = {"/D", "/v:off", "/C", file.string()};
    options.WorkDir = tree_path_;
    return program_.Run(options);
  }
};

TEST_F(Interpreter, RunsOnlyWhatItUnderstandsAndFindsExactlyOnce) {
  tree_.Write("a.zip");
  tree_.Write("a1b.zip");
  tree_.Write("a2b.zip");
  const std::string call = "CALL " + ProgramForm(program_.Dir() / "ZIP_WORK") + " ";
  const std::string dir = Upper(ProgramForm(tree_path_)) + "\\ ";
  const RunResult run = Interpret("@ECHO OFF\r\nREM a remark\r\n\r\n" +
                                  call + "1 " + dir + "A.ZIP\r\n" +         // 4: runs
                                  "DEL *.*\r\n" +                           // 5
                                  call + "2 " + dir + "a.zip & rm -rf x\r\n" +  // 6
                                  call + "2 " + dir + "%PATH%.zip\r\n" +     // 7
                                  call + "2 " + dir + "missing.zip\r\n" +    // 8
                                  call + "2 " + dir + "A?B.ZIP\r\n" +        // 9: two fit
                                  call + "2 " + dir + "a.zip extra\r\n" +    // 10
                                  call + "9 " + dir + "a.zip\r\n" +          // 11
                                  "CALL \\NO\\ZIP_WORK 2 " + dir + "a.zip\r\n" +  // 12
                                  call + std::string(3 << 20, 'x') + "\r\n" +  // 13: too long
                                  call + "3 " + dir + "a.zip");              // 14: cut short
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(Recorded(Record()), (std::multiset<Call>{{"1", Folder(), "a.zip"}}));
  std::vector<std::string> reported;
  for (const std::string& l : SplitLines(run.Output))
    if (l.compare(0, 6, "Zeile ") == 0) reported.push_back(l.substr(6, l.find(' ', 6) - 6));
  EXPECT_EQ(reported, (std::vector<std::string>{"5", "6", "7", "8", "9", "10", "11", "12", "13", "14"}))
      << run.Output;
  EXPECT_NE(run.Output.find("Zeile 9 : nicht eindeutig"), std::string::npos) << run.Output;
}

// A comment decides the line behind it, and only that one: an '@' in front
// of CALL is read as cmd.exe reads it, a CALL line that is not what the
// program writes for its comment's place, or behind a comment that cannot be
// read, is refused with its number.
TEST_F(Interpreter, TheCommentInFrontDecides) {
  tree_.Write("a.zip");
  tree_.Write("b.zip");
  const std::string start = tree_path_.string() + "/";
  ASSERT_EQ(start.find_first_of(" %\"^&|<>"), std::string::npos) << "written as it is";
  const std::string call = "CALL " + ProgramForm(program_.Dir() / "ZIP_WORK") + " 1 " +
                           Upper(ProgramForm(tree_path_)) + "\\ ";
  const std::string comment = "REM @ " + start + " . ";
  const RunResult run = Interpret("@ECHO OFF\r\n"                                      // 1
                                  "REM\r\n" +                                         // 2
                                  comment + "a.zip\r\n@CALL" + call.substr(4) + "a.zip\r\n" +  // 3, 4
                                  comment + "a.zip\r\n" + call + "b.zip\r\n" +      // 5, 6: not its place
                                  comment + "A.ZIP\r\n" + call + "A.ZIP\r\n" +      // 7, 8: no such name
                                  "REM @ " + start + " . a%zz\r\n" + call + "a.zip\r\n" +  // 9, 10
                                  comment + "b.zip\r\n\r\n" + call + "b.zip\r\n");  // 11-13: by its text
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(Recorded(Record()), (std::multiset<Call>{{"1", Folder(), "a.zip"}, {"1", Folder(), "b.zip"}}))
      << run.Output;
  std::vector<std::string> reported;
  for (const std::string& l : SplitLines(run.Output))
    if (l.compare(0, 6, "Zeile ") == 0) reported.push_back(l.substr(0, l.find(',')));
  EXPECT_EQ(reported, (std::vector<std::string>{"Zeile 6 : passt nicht zu REM @ in Zeile 5",
                                                "Zeile 8 : nicht gefunden (2)",
                                                "Zeile 10 : REM @ unlesbar in Zeile 9"}))
      << run.Output;
}

TEST_F(Interpreter, EndsWithTheStatusOfTheLastFailedCall) {
  tree_.Write("a.zip");
  const std::string call = "CALL " + ProgramForm(program_.Dir() / "ZIP_WORK") + " ";
  const std::string dir = ProgramForm(tree_path_) + "\\ a.zip\r\n";
  EXPECT_EQ(Interpret(call + "4 " + dir + call + "1 " + dir).ExitCode, 7);
  EXPECT_EQ(Interpret(call + "1 " + dir).ExitCode, 0);
  EXPECT_EQ(Interpret("").ExitCode, 0);
  RunOptions missing;
  missing.Program = program_.Dir() / "dalvoren-cmd";
  missing.Args = {"/C", (tree_path_ / "none.cmd").string()};
  EXPECT_EQ(program_.Run(missing).ExitCode, 2);
}

// ZIP_CLN.CMD as a link, a dangling link, a folder, a FIFO or a second hard
// link: refused, the target untouched, logging off, and /X runs nothing.
TEST_F(CleanupRun, OnlyARegularFileOfItsOwnIsWritten) {
  tree_.Write("OLD.ZIP");
  const fs::path target = recordDir_.Path() / "target";
  struct Case {
    const char* what;
    int error;
  };
  const Case cases[] = {{"link", ELOOP}, {"dangling", ELOOP}, {"folder", EISDIR}, {"fifo", ENXIO},
                        {"hard link", EMLINK}};
  for (const Case& c : cases) {
    for (const char* mode : {"/LO", "/LA"}) {
      fs::remove_all(CleanupFile());
      fs::remove(target);
      const std::string what = c.what;
      if (what == "link") {
        std::ofstream(target) << "precious\r\n";
        fs::create_symlink(target, CleanupFile());
      } else if (what == "dangling") {
        fs::create_symlink(target, CleanupFile());
      } else if (what == "hard link") {
        std::ofstream(target) << "precious\r\n";
        fs::create_hard_link(target, CleanupFile());
      } else if (what == "folder") {
        fs::create_directory(CleanupFile());
      } else {
        ASSERT_EQ(mkfifo(CleanupFile().c_str(), 0644), 0);
      }
      const RunResult run = Run({mode, "/X"}, {}, -1, 1);
      const std::string shownPath = ProgramForm(CleanupFile());
      EXPECT_NE(run.Output.find("Error Open (" + std::to_string(c.error) + "): " + shownPath),
                std::string::npos)
          << what << " " << mode << "\n" << run.Output;
      EXPECT_EQ(LineAfter(run.Output, kCountPrefix), "<missing>") << what;
      EXPECT_NE(run.Output.find("Kein Execute"), std::string::npos) << what << run.Output;
      if (what == "link" || what == "hard link") {
        EXPECT_EQ(ReadText(target), "precious\r\n") << mode;
      }
      if (what == "dangling") {
        EXPECT_FALSE(fs::exists(target)) << mode;
      }
      EXPECT_FALSE(fs::exists(Record())) << what;
    }
  }
}

// A run that finds the file locked by another run writes nothing into it and
// says so; two runs at once leave only whole lines, all of the one that held
// the lock.
TEST_F(CleanupRun, ALockedFileIsLeftToTheRunHoldingIt) {
  tree_.Write("OLD.ZIP");
  const std::string before = "@ECHO OFF\r\nREM another run's\r\n";
  std::ofstream(CleanupFile(), std::ios::binary) << before;
  const int held = open(CleanupFile().c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  for (const char* mode : {"/LA", "/LO"}) {
    const RunResult run = Run({mode, "/X"}, {}, -1, 1);
    EXPECT_NE(run.Output.find("Error Open (" + std::to_string(EWOULDBLOCK) + "): "), std::string::npos)
        << run.Output;
    EXPECT_EQ(ReadText(CleanupFile()), before) << mode;
    EXPECT_FALSE(fs::exists(Record()));
  }
  close(held);
}

TEST_F(CleanupRun, TwoRunsAtOnceLeaveWholeLines) {
  TempFolder other;
  const fs::path otherPath = fs::canonical(other.Path());
  constexpr int kSuspects = 1500;
  for (int i = 0; i < kSuspects; ++i) {
    tree_.Write("T" + std::to_string(i) + ".ZIP");
    other.Write("O" + std::to_string(i) + ".ZIP");
  }
  RunResult runs[2];
  const fs::path trees[2] = {tree_path_, otherPath};
  std::thread threads[2];
  for (int r = 0; r < 2; ++r) {
    threads[r] = std::thread([&, r] {
      RunOptions options;
      options.Args = {"/LA", ProgramForm(trees[r])};
      options.WorkDir = trees[r];
      runs[r] = program_.Run(options);
    });
  }
  for (std::thread& t : threads) t.join();

  const std::string text = ReadText(CleanupFile());
  const std::string work = "CALL " + ProgramForm(program_.Dir() / "ZIP_WORK") + " 1 ";
  std::vector<std::string> lines = FileLines(text);
  ASSERT_GE(lines.size(), 7u);
  ASSERT_EQ(text.substr(text.size() - 2), "\r\n");
  std::set<std::string> seen[2];
  for (size_t i = 7; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if ((i - 7) % 2 == 0) {  // the comment in front of each CALL line
      EXPECT_EQ(l.compare(0, 6, "REM @ "), 0) << "line " << i << ": " << l;
      continue;
    }
    bool whole = false;
    for (int r = 0; r < 2; ++r) {
      const std::string prefix = work + Upper(ProgramForm(trees[r])) + "\\ " + (r == 0 ? "T" : "O");
      if (l.compare(0, prefix.size(), prefix) == 0 && l.size() > prefix.size() + 4 &&
          l.compare(l.size() - 4, 4, ".ZIP") == 0) {
        seen[r].insert(l);
        whole = true;
      }
    }
    EXPECT_TRUE(whole) << "line " << i << ": " << l;
  }
  int writers = 0;
  for (int r = 0; r < 2; ++r) {
    const bool refused = runs[r].Output.find("Error Open (" + std::to_string(EWOULDBLOCK) + ")") !=
                         std::string::npos;
    if (refused) {
      EXPECT_TRUE(seen[r].empty());
      EXPECT_EQ(LineAfter(runs[r].Output, kCountPrefix), "<missing>");
    } else {
      ++writers;
      EXPECT_EQ(seen[r].size(), static_cast<size_t>(kSuspects)) << "run " << r;
      EXPECT_EQ(LineAfter(runs[r].Output, kCountPrefix), std::to_string(kSuspects));
    }
  }
  EXPECT_GE(writers, 1);
}

// A write that fails is reported, cut back to the last whole line, counted
// no further, and the file is not run.
void ExpectCutBackAndNotRun(const RunResult& run, const std::string& text, int error,
                            const std::string& shownPath, const fs::path& record) {
  EXPECT_NE(run.Output.find("Error Write (IO : " + std::to_string(error) + "): " + shownPath),
            std::string::npos)
      << run.Output;
  ASSERT_GE(text.size(), 2u);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n") << "no line cut short";
  const std::vector<std::string> lines = FileLines(text);
  const std::string count = LineAfter(run.Output, kCountPrefix);
  ASSERT_EQ((lines.size() - 7) % 2, 0u) << "every CALL line with its comment, none alone";
  if (lines.size() > 7) {
    EXPECT_EQ(count, std::to_string((lines.size() - 7) / 2)) << run.Output;
  }
  for (size_t i = 7; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].compare(0, 5, (i - 7) % 2 == 0 ? "REM @" : "CALL "), 0) << lines[i];
    EXPECT_EQ(lines[i].substr(lines[i].size() - 4), ".ZIP") << lines[i];
  }
  EXPECT_NE(run.Output.find("Kein Execute : ZIP_CLN.CMD unvollst\xC3\xA4ndig"), std::string::npos)
      << run.Output;
  EXPECT_FALSE(fs::exists(record)) << "ZIP_WORK ran";
}

TEST_F(CleanupRun, AFileSizeLimitCutsNoLine) {
  for (int i = 0; i < 20; ++i) tree_.Write("SUSPECT" + std::to_string(100 + i) + ".ZIP");
  const std::string one = "REM @ " + Folder() + " . SUSPECT100.ZIP\r\n" +
                          "CALL " + ProgramForm(program_.Dir() / "ZIP_WORK") + " 1 " +
                          Upper(ProgramForm(tree_path_)) + "\\ SUSPECT100.ZIP\r\n";
  const long long limit = static_cast<long long>(kHeaderSize + 3 * one.size() + one.size() / 2);
  const RunResult run = Run({"/LO", "/X"}, {}, limit, 1);
  const std::string text = ReadText(CleanupFile());
  EXPECT_EQ(text.size(), kHeaderSize + 3 * one.size());
  ExpectCutBackAndNotRun(run, text, EFBIG, ProgramForm(CleanupFile()), Record());
  EXPECT_EQ(LineAfter(run.Output, kCountPrefix), "3");
}

// A full disk: a small tmpfs in a mount namespace of this test's own, where
// mounting is permitted.
TEST_F(CleanupRun, AFullDiskCutsNoLine) {
  const fs::path small = recordDir_.Path() / "small";
  fs::create_directory(small);
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("tmpfs", small.c_str(), "tmpfs", 0, "size=4k") != 0)
    GTEST_SKIP() << "mounting a tmpfs is not permitted here: " << std::strerror(errno);
  for (int i = 0; i < 100; ++i) tree_.Write("SUSPECT" + std::to_string(100 + i) + ".ZIP");
  const RunResult run = Run({"/LO", "/X"}, {{"DALVOREN_HOME", small.string()}}, -1, 1);
  const std::string text = ReadText(small / "ZIP_CLN.CMD");
  EXPECT_LE(text.size(), 4096u);
  ExpectCutBackAndNotRun(run, text, ENOSPC, ProgramForm(small) + "\\ZIP_CLN.CMD", Record());
  umount(small.c_str());
}

// /X runs the file this run wrote, not one planted in the current folder.
TEST_F(CleanupRun, APlantedFileInTheCurrentFolderIsNotRun) {
  tree_.Write("OLD.ZIP");
  const fs::path marker = recordDir_.Path() / "planted-ran";
  WriteScript(tree_path_ / "PLANTED", "touch '" + marker.string() + "'\n");
  std::ofstream(tree_path_ / "ZIP_CLN.CMD", std::ios::binary)
      << "CALL " << ProgramForm(tree_path_ / "PLANTED") << " 1 " << ProgramForm(tree_path_)
      << "\\ OLD.ZIP\r\n";
  const RunResult run = Run({"/LO", "/X"});
  EXPECT_FALSE(fs::exists(marker)) << run.Output;
  EXPECT_EQ(Recorded(Record()), (std::multiset<Call>{{"1", Folder(), "OLD.ZIP"}}));
}

// A walk of the current folder whose first subfolder is named like a drive
// ("c:", "c:x"): ZIP_WORK gets the suspect below it, never the file the same
// path names on that "drive" (the root, or the current folder).
TEST_F(CleanupRun, AFolderNamedLikeADriveStaysBelowTheCurrentFolder) {
  TempFolder elsewhere;
  const fs::path decoy = elsewhere.Write("decoy/SAME.ZIP", "someone else's archive");
  const std::string decoyDir = fs::canonical(decoy.parent_path()).string();
  tree_.Write("c:" + decoyDir + "/SAME.ZIP");
  tree_.Write("c:x/OTHER.ZIP");
  tree_.Write("x/OTHER.ZIP", "not a suspect");
  RunOptions options;
  options.Args = {"*.ZIP", "/S", "/LO", "/X"};
  options.WorkDir = tree_path_;
  const RunResult run = program_.Run(options);
  EXPECT_EQ(run.ExitCode, 0) << run.Output;
  EXPECT_EQ(Recorded(Record()), (std::multiset<Call>{{"1", "./c:" + decoyDir + "/", "SAME.ZIP"},
                                                      {"1", "./c:x/", "OTHER.ZIP"}}))
      << run.Output;
}

// The whole pipeline with the example ZIP_WORK: exactly the suspects go into
// the quarantine, below their folders' real paths, names with blanks
// included, two of the same name both; without a quarantine nothing moves.
TEST_F(CleanupRun, ExampleWorkScriptMovesExactlyTheSuspects) {
  fs::copy_file(fs::path(DALVOREN_EXAMPLES) / "ZIP_WORK", program_.Dir() / "ZIP_WORK",
                fs::copy_options::overwrite_existing);
  const std::string examples = DALVOREN_EXAMPLES;
  tree_.Write("my empty.zip");
  tree_.Write("with blank/EMPTY.ARJ");
  tree_.Write("with blank/broken one.zip", ReadText(examples + "/plain.zip").substr(0, 60));
  fs::copy_file(examples + "/empty.zip", tree_path_ / "no files.zip");
  fs::copy_file(examples + "/dirs-only.zip", tree_path_ / "dirs.zip");
  fs::copy_file(examples + "/plain.zip", tree_path_ / "good one.zip");
  tree_.Write("notes.txt", "text");
  tree_.Write("other/EMPTY.ARJ");
  const std::set<std::string> suspects = {"my empty.zip", "with blank/EMPTY.ARJ", "with blank/broken one.zip",
                                          "no files.zip", "dirs.zip", "other/EMPTY.ARJ"};

  RunResult run = Run({"/S", "/D", "/LO", "/X"});
  for (const std::string& s : suspects)
    EXPECT_NE(run.Output.find(s.substr(s.find('/') + 1)), std::string::npos) << s;
  EXPECT_TRUE(fs::exists(tree_path_ / "my empty.zip")) << "nothing moves without a quarantine";

  TempFolder quarantine;
  run = Run({"/S", "/D", "/LO", "/X"}, {{"ZIP_WORK_QUARANTINE", quarantine.Path().string()}});
  std::set<std::string> moved;
  const fs::path below = quarantine.Path() / tree_path_.relative_path();
  for (const auto& e : fs::recursive_directory_iterator(quarantine.Path()))
    if (e.is_regular_file()) moved.insert(e.path().lexically_relative(below).generic_string());
  EXPECT_EQ(moved, suspects) << run.Output;
  EXPECT_TRUE(fs::exists(tree_path_ / "good one.zip"));
  EXPECT_TRUE(fs::exists(tree_path_ / "notes.txt"));

  // Called later on a path that has become a link or a folder since the
  // line was checked, the script itself moves nothing.
  fs::create_symlink(tree_path_ / "good one.zip", tree_path_ / "link.zip");
  fs::create_directory(tree_path_ / "folder.zip");
  for (const char* name : {"link.zip", "folder.zip"}) {
    RunOptions options;
    options.Program = program_.Dir() / "ZIP_WORK";
    options.Args = {"2", tree_path_.string() + "/", name};
    options.Env = {{"ZIP_WORK_QUARANTINE", quarantine.Path().string()}};
    const RunResult work = program_.Run(options);
    EXPECT_EQ(work.ExitCode, 1) << name << work.Errors;
    EXPECT_TRUE(fs::exists(fs::symlink_status(tree_path_ / name))) << name;
    EXPECT_FALSE(fs::exists(fs::symlink_status(quarantine.Path() / tree_path_.relative_path() / name))) << name;
  }
}

// A DALVOREN.DAT that is there but cannot be read is named with the reason,
// not reported missing; the run goes on without a list.
TEST_F(CleanupRun, AnUnreadableIgnoreListIsNamedWithItsError) {
  const fs::path list = program_.Dir() / "DALVOREN.DAT";
  const struct {
    const char* what;
    int error;
  } cases[] = {{"folder", EISDIR}, {"fifo", ENXIO}, {"no permission", EACCES}};
  for (const auto& c : cases) {
    fs::remove_all(list);
    const std::string what = c.what;
    if (what == "folder") fs::create_directory(list);
    if (what == "fifo") {
      ASSERT_EQ(mkfifo(list.c_str(), 0644), 0);
    }
    if (what == "no permission") {
      if (geteuid() == 0) continue;  // root reads it all the same
      std::ofstream(list) << "X\r\n";
      fs::permissions(list, fs::perms::none);
    }
    const RunResult run = Run({});
    EXPECT_NE(run.Output.find("Error Open (IO : " + std::to_string(c.error) + "): " + ProgramForm(list) +
                              "\nNIX wird ignoriert..."),
              std::string::npos)
        << what << "\n" << run.Output;
    EXPECT_EQ(run.Output.find("File fehlt"), std::string::npos) << what;
  }
  fs::remove_all(list);
}

// DALVOREN_HOME: the companion files live there, while the program's own
// folder may be read-only (a read-only bind mount where mounting is
// permitted, else the folder's mode).
TEST_F(CleanupRun, HomeHoldsTheCompanionFiles) {
  tree_.Write("OLD.ZIP");
  TempFolder home;
  const fs::path homePath = fs::canonical(home.Path());
  std::ofstream(homePath / "DALVOREN.DAT", std::ios::binary) << "FILE_ID.DIZ\r\n";
  WriteRecorder(homePath / "ZIP_WORK", Record());
  fs::remove(program_.Dir() / "ZIP_WORK");
  const bool mounted = unshare(CLONE_NEWNS) == 0 &&
                       mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                       mount(program_.Dir().c_str(), program_.Dir().c_str(), nullptr, MS_BIND, nullptr) == 0 &&
                       mount(nullptr, program_.Dir().c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                             nullptr) == 0;
  if (!mounted) fs::permissions(program_.Dir(), fs::perms::owner_read | fs::perms::owner_exec);

  const RunResult run = Run({"/LO", "/X"}, {{"DALVOREN_HOME", homePath.string()}});
  const std::string text = ReadText(homePath / "ZIP_CLN.CMD");
  EXPECT_EQ(run.Output.find("File fehlt"), std::string::npos) << "the list is read there\n" << run.Output;
  EXPECT_NE(text.find("CALL " + ProgramForm(homePath / "ZIP_WORK") + " 1 "), std::string::npos) << text;
  EXPECT_FALSE(fs::exists(program_.Dir() / "ZIP_CLN.CMD"));
  EXPECT_EQ(Recorded(Record()), (std::multiset<Call>{{"1", Folder(), "OLD.ZIP"}}));

  RunOptions usage;
  usage.Env = {{"DALVOREN_HOME", homePath.string()}};
  EXPECT_NE(program_.Run(usage).Output.find("Wenn im Verzeichnis von " + ProgramForm(homePath) + "\\ "),
            std::string::npos);
  if (mounted) umount(program_.Dir().c_str());
  else fs::permissions(program_.Dir(), fs::perms::owner_all);
}

// Companion folders a CALL line may not be able to name: one it cannot name
// exactly gets no clean-up file (one line, exit status 1, /X runs nothing,
// the walk goes on); one it can is used, characters 850 lacks included, and
// ZIP_WORK is run from there. A sibling that looks the same in 850 is never
// touched.
TEST(CompanionFolder, NamedExactlyOrRefused) {
  const std::string japan = "\xE6\x97\xA5\xE6\x9C\xAC", china = "\xE4\xB8\xAD\xE5\x9B\xBD";
  const struct {
    std::string folder, sibling;
    bool refused;
  } cases[] = {
      {"back\\slash", "", true},
      {"quo\"te", "", true},
      {"ctl\x01x", "", true},
      {"tab\tx", "", true},
      {japan, china, true},                     // both read "??"
      {"alone" + japan, "", false},             // nothing else reads "alone??"
      {"home", "HOME", true},                   // case is ignored
      {"blank & more", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    TempFolder base;
    const fs::path home = fs::canonical(base.Path()) / c.folder;
    fs::create_directory(home);
    const fs::path record = base.Path() / "record";
    WriteRecorder(home / "ZIP_WORK", record);
    const std::string theirs = "REM the sibling's own\r\n";
    if (!c.sibling.empty()) {
      fs::create_directory(base.Path() / c.sibling);
      std::ofstream(base.Path() / c.sibling / "ZIP_CLN.CMD", std::ios::binary) << theirs;
      WriteRecorder(base.Path() / c.sibling / "ZIP_WORK", base.Path() / "sibling-ran");
    }
    ProgramHarness program;
    program.AddInterpreter();
    TempFolder tree;
    tree.Write("OLD.ZIP");
    RunOptions options;
    options.Args = {"/LO", "/X", ProgramForm(fs::canonical(tree.Path()))};
    options.Env = {{"DALVOREN_HOME", home.string()}};
    const RunResult run = program.Run(options);
    EXPECT_EQ(run.ExitCode, c.refused ? 1 : 0) << run.Output;
    EXPECT_EQ(fs::exists(home / "ZIP_CLN.CMD"), !c.refused) << run.Output;
    EXPECT_EQ(fs::exists(record), !c.refused) << run.Output;
    if (c.refused) {
      std::vector<std::string> said;
      for (const std::string& l : SplitLines(run.Output))
        if (l.find("Kein ") == 0 || l.find("Error") != std::string::npos) said.push_back(l);
      ASSERT_EQ(said.size(), 1u) << run.Output;
      EXPECT_EQ(said[0].compare(0, 15, "Kein Logfile : "), 0) << said[0];
    }
    if (!c.sibling.empty()) {
      EXPECT_EQ(ReadText(base.Path() / c.sibling / "ZIP_CLN.CMD"), theirs);
      EXPECT_FALSE(fs::exists(base.Path() / "sibling-ran"));
    }
  }
}

}  // namespace
}  // namespace dv
