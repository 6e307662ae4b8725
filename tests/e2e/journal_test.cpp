// The journal of a run and the undo from it, through the real program: every
// time comes back to the nanosecond, nothing else changes, a file that is
// no longer the one recorded is left alone with its reason, a damaged
// journal is refused line by line, and a journal that cannot be written
// stops the changes it would have recorded.
#include <fcntl.h>
#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/program_run.h"
#include "archive/journal_lines.h"
#include "support/platform.h"
#include "testkit/files.h"
#include "testkit/program_harness.h"
#include "testkit/zip_builder.h"

namespace dv {
namespace {

namespace fs = std::filesystem;
using testkit::ProgramForm;
using testkit::ProgramHarness;
using testkit::RunOptions;
using testkit::RunResult;
using testkit::TempFolder;

// Old times with nanoseconds, so that a second's rounding would show.
constexpr int64_t kOldNs = 978307200123456789LL;  // 2001-01-01 00:00:00.123456789 UTC
const PackedDateTime kMemberDate = testkit::Packed(2010, 1, 10, 12, 0, 0);
constexpr int64_t kMemberNs = 1263124800LL * 1000000000LL;  // the same in UTC

std::string ZipBytes() {
  const testkit::Bytes bytes = testkit::BuildZip({testkit::ZipMember("m.txt", kMemberDate, "x")});
  return std::string(bytes.begin(), bytes.end());
}

void SetNs(const fs::path& p, int64_t ns) {
  timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)}};
  ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p << ": " << std::strerror(errno);
}

int64_t NsOf(const fs::path& p) {
  struct stat st {};
  if (lstat(p.c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// An archive whose newest member is kMemberDate, with the old time.
void Archive(const fs::path& p, fs::perms mode = fs::perms::owner_read | fs::perms::owner_write) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << ZipBytes();
  fs::permissions(p, mode);
  SetNs(p, kOldNs);
}

struct FileState {
  int64_t Ns = 0;
  mode_t Mode = 0;
  std::vector<uint8_t> Bytes;
  bool operator==(const FileState& o) const { return Ns == o.Ns && Mode == o.Mode && Bytes == o.Bytes; }
};

// Every file and folder below a root: time, mode, and a file's bytes.
std::map<std::string, FileState> Snapshot(const fs::path& root) {
  std::map<std::string, FileState> all;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    lstat(e.path().c_str(), &st);
    FileState s{NsOf(e.path()), st.st_mode, {}};
    if (S_ISREG(st.st_mode)) s.Bytes = testkit::ReadBytes(e.path());
    all[e.path().string()] = s;
  }
  return all;
}

std::string Replaced(std::string text, const std::string& what, const std::string& with) {
  const size_t at = text.find(what);
  if (at != std::string::npos) text.replace(at, what.size(), with);
  return text;
}

int CountLines(const std::string& text, const std::string& part) {
  int n = 0;
  for (const std::string& line : testkit::SplitLines(text)) n += line.find(part) != std::string::npos;
  return n;
}

// The lines of a journal; a killed run's leaves the zeros of the space it
// had reserved behind the last one.
std::vector<std::string> JournalLines(const fs::path& journal) {
  std::string text = testkit::ReadText(journal);
  text.erase(text.find_last_not_of('\0') + 1);
  return testkit::SplitLines(text);
}

// How many bytes a file system takes, found by filling it.
int FreeBytes(const fs::path& dir) {
  const fs::path probe = dir / "probe";
  const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return -1;
  const std::string block(1024, 'x');
  int room = 0;
  while (room < 1024 * 1024 && write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size()))
    room += static_cast<int>(block.size());
  close(fd);
  unlink(probe.c_str());
  return room;
}

class Journal : public ::testing::Test {
 protected:
  RunResult Run(std::vector<std::string> args, double timeout = 60) const {
    RunOptions options;
    options.Args = std::move(args);
    options.WorkDir = work_.Path();
    options.Env = {{"DALVOREN_HOME", work_.Path().string()}};
    options.TimeoutSeconds = timeout;
    return program_.Run(options);
  }
  fs::path Tree() const { return work_.Path() / "tree"; }
  fs::path At(const std::string& name) const { return work_.Path() / name; }

  ProgramHarness program_;
  TempFolder work_;
};

// The run's console text and ZIP_CLN.CMD are the same with a journal as
// without; the journal holds one line per file in walk order, then the
// summary.
TEST_F(Journal, AddsAFileAndChangesNothingElse) {
  std::vector<std::string> outputs, cleanups;
  for (const bool journalled : {false, true}) {
    fs::remove_all(Tree());
    Archive(Tree() / "a.zip");
    Archive(Tree() / "sub" / "b.zip");
    std::ofstream(Tree() / "sub" / "empty.zip").close();
    std::ofstream(Tree() / "notes.txt") << "text";
    std::vector<std::string> args = {"tree", "/S", "/LO"};
    if (journalled) args.push_back("--journal=run.jsonl");
    const RunResult run = Run(args);
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    outputs.push_back(run.Output);
    cleanups.push_back(testkit::ReadText(At("ZIP_CLN.CMD")));
  }
  EXPECT_EQ(outputs[0], outputs[1]);
  EXPECT_EQ(cleanups[0], cleanups[1]);

  const std::vector<std::string> lines = JournalLines(At("run.jsonl"));
  ASSERT_EQ(lines.size(), 5u) << testkit::ReadText(At("run.jsonl"));  // 4 files, the summary
  const std::string root = work_.Path().string() + "/tree/";
  EXPECT_EQ(lines[0].find("{\"path\":\"" + root + "a.zip\","), 0u) << lines[0];
  EXPECT_NE(lines[0].find("\"format\":\"ZIP\",\"sfx\":false,\"old_ns\":978307200123456789,\"new_ns\":" +
                          std::to_string(kMemberNs) +
                          ",\"old\":\"2001-01-01T00:00:00.123456789Z\",\"new\":\"2010-01-10T12:00:00Z\","
                          "\"member\":\"M.TXT\",\"member_date\":\"10.01.2010-12:00:00\",\"changed\":true,"
                          "\"reason\":null,\"error\":null}"),
            std::string::npos)
      << lines[0];
  EXPECT_EQ(lines[1].find("{\"path\":\"" + root + "notes.txt\","), 0u) << lines[1];
  EXPECT_NE(lines[1].find("\"format\":null"), std::string::npos);
  EXPECT_NE(lines[2].find(root + "sub/b.zip"), std::string::npos);
  EXPECT_NE(lines[3].find(root + "sub/empty.zip\""), std::string::npos);
  EXPECT_NE(lines[3].find("\"changed\":false,\"reason\":1,"), std::string::npos) << lines[3];
  EXPECT_EQ(lines[4].find("{\"summary\":{\"command_line\":[\"tree\",\"/S\",\"/LO\",\"--journal=run.jsonl\"],"
                          "\"time_zone\":\"UTC\",\"window\":{\"after\":\"01.01.1980-00:00:00\",\"until\":"),
            0u)
      << lines[4];
  EXPECT_NE(lines[4].find("\"files\":4,\"archives\":2,\"changed\":2,\"suspects\":1,\"errors\":0}}"), std::string::npos)
      << lines[4];
  struct stat st {};
  ASSERT_EQ(stat(At("run.jsonl").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Names with every byte but '/' and NUL, bytes that are no UTF-8, blanks
// and line ends, in files and folders: run, undo, undo again.
TEST_F(Journal, RoundTripOverHostileNames) {
  std::vector<std::string> names;
  for (int b = 1; b <= 0xFF; ++b) {
    if (b != '/') names.push_back(std::string("b") + static_cast<char>(b) + ".zip");
  }
  for (const char* odd : {"\xC3\x28.zip", "\xED\xA0\x80 surrogate.zip", "\xF5\x80\x80\x80.zip", "\xC0\xAF.zip",
                          " lead and trail .zip", "two\nlines\n.zip", "\\udc80 typed.zip", "\\u0000.zip",
                          "\xE2\x82\xAC euro.zip", "quote\" and \\.zip"})
    names.push_back(odd);
  const std::vector<fs::perms> modes = {fs::perms::owner_read, fs::perms::owner_read | fs::perms::owner_write,
                                        fs::perms::owner_all | fs::perms::group_read};
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string folder = i % 3 == 0 ? "" : (i % 3 == 1 ? "dir \xFF\n/" : "d\xE4/");
    Archive(Tree() / (folder + names[i]), modes[i % modes.size()]);
  }
  const auto before = Snapshot(Tree());

  const RunResult run = Run({"tree", "/S", "--journal", "run.jsonl"});
  ASSERT_EQ(run.ExitCode, 0) << run.Output;
  // A '\\' in a name is a separator to the program: such a file is not
  // handed over, and so neither re-dated nor journalled.
  size_t handed = 0;
  for (const auto& [path, state] : before) {
    if (!S_ISREG(state.Mode) || fs::path(path).filename().string().find('\\') != std::string::npos) continue;
    EXPECT_EQ(NsOf(path), kMemberNs) << path;
    ++handed;
  }
  EXPECT_GT(handed, 250u);
  // A second opinion on the names: Python reads the journal, and the
  // surrogateescape names it finds are the files.
  const std::string check =
      "python3 -c 'import json,os,sys\n"
      "n=0\n"
      "for l in open(sys.argv[1],encoding=\"utf-8\"):\n"
      "  r=json.loads(l)\n"
      "  if \"path\" in r:\n"
      "    assert os.stat(os.fsencode(r[\"path\"]), follow_symlinks=False).st_ino==r[\"ino\"], r\n"
      "    n+=1\n"
      "assert n==" + std::to_string(handed) + ", n' '" + At("run.jsonl").string() + "'";
  if (std::system("command -v python3 >/dev/null") == 0) {
    EXPECT_EQ(std::system(check.c_str()), 0);
  }

  const RunResult undo = Run({"--undo", "run.jsonl"});
  EXPECT_EQ(undo.ExitCode, 0) << undo.Output;
  EXPECT_EQ(CountLines(undo.Output, "   zur\xC3\xBC" "ckgesetzt auf 01.01.2001-00:00:00"), static_cast<int>(handed));
  EXPECT_TRUE(Snapshot(Tree()) == before);

  const RunResult again = Run({"--undo=run.jsonl"});
  EXPECT_EQ(again.ExitCode, 0) << again.Output;
  EXPECT_EQ(CountLines(again.Output, "   belassen : hat schon das alte Datum"), static_cast<int>(handed));
  EXPECT_NE(again.Output.find("Zur\xC3\xBC" "ckgesetzt : 0, schon alt : " + std::to_string(handed) +
                              ", belassen : 0, Fehler : 0, Zeilen abgewiesen : 0\n"),
            std::string::npos)
      << again.Output;
  EXPECT_TRUE(Snapshot(Tree()) == before);
}

TEST_F(Journal, RoundTripOverTheCorpus) {
  const fs::path corpus = DALVOREN_CORPUS;
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
  // Copied file by file: the corpus's folders are read-only, and a copy of
  // one could not be filled by a user that is not root.
  for (const auto& e : fs::recursive_directory_iterator(corpus)) {
    const fs::path to = Tree() / fs::relative(e.path(), corpus);
    if (e.is_directory()) {
      fs::create_directories(to);
    } else if (e.is_regular_file()) {
      fs::copy_file(e.path(), to);
      fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
    }
  }
  // Times with nanoseconds that differ from file to file.
  int64_t n = 0;
  for (const auto& e : fs::recursive_directory_iterator(Tree())) {
    if (e.is_regular_file()) SetNs(e.path(), kOldNs + (n++ * 7919));
  }
  const auto before = Snapshot(Tree());
  const RunResult run = Run({"tree", "/S", "--journal=run.jsonl"}, 120);
  EXPECT_LE(run.ExitCode, 1) << run.Output;
  const std::string journal = testkit::ReadText(At("run.jsonl"));
  EXPECT_NE(journal.find("\"changed\":true"), std::string::npos);
  EXPECT_FALSE(Snapshot(Tree()) == before);

  const RunResult undo = Run({"--undo=run.jsonl"}, 120);
  EXPECT_EQ(undo.ExitCode, 0) << undo.Output;
  const auto after = Snapshot(Tree());
  for (const auto& [path, state] : before) {
    EXPECT_TRUE(after.at(path) == state) << path << ": " << state.Ns << " became " << after.at(path).Ns;
  }
  const RunResult again = Run({"--undo=run.jsonl"}, 120);
  EXPECT_EQ(again.ExitCode, 0);
  EXPECT_EQ(again.Output.find("zur\xC3\xBC" "ckgesetzt auf"), std::string::npos) << again.Output;
  EXPECT_TRUE(Snapshot(Tree()) == before);
}

// A file is set back only when it is still the file recorded, with the time
// the run gave it; each other case is named, and the rest is set back.
TEST_F(Journal, UndoLeavesAloneWhatIsNoLongerTheFileRecorded) {
  for (const char* name : {"link.zip", "other.zip", "redated.zip", "gone.zip", "folder.zip", "kept.zip"})
    Archive(Tree() / name);
  ASSERT_EQ(Run({"tree", "--journal=run.jsonl"}).ExitCode, 0);

  Archive(At("elsewhere.zip"));
  SetNs(At("elsewhere.zip"), kMemberNs);
  fs::remove(Tree() / "link.zip");
  fs::create_symlink(At("elsewhere.zip"), Tree() / "link.zip");
  Archive(Tree() / "other.new");  // another inode bearing the recorded new time
  SetNs(Tree() / "other.new", kMemberNs);
  fs::rename(Tree() / "other.new", Tree() / "other.zip");
  SetNs(Tree() / "redated.zip", kMemberNs + 1);
  fs::remove(Tree() / "gone.zip");
  fs::remove(Tree() / "folder.zip");
  fs::create_directory(Tree() / "folder.zip");

  const RunResult undo = Run({"--undo=run.jsonl"});
  EXPECT_EQ(undo.ExitCode, 1);
  const std::string dir = ProgramForm(Tree()) + "\\";
  const struct {
    const char* Name;
    const char* Says;
  } expected[] = {
      {"link.zip", "belassen : ein Link"},         {"other.zip", "belassen : eine andere Datei"},
      {"redated.zip", "belassen : seither neu datiert"}, {"gone.zip", "belassen : fehlt"},
      {"folder.zip", "belassen : keine Datei"},    {"kept.zip", "zur\xC3\xBC" "ckgesetzt auf 01.01.2001-00:00:00"},
  };
  for (const auto& e : expected)
    EXPECT_NE(undo.Output.find(dir + e.Name + "   " + e.Says + "\n"), std::string::npos) << e.Name << "\n" << undo.Output;
  EXPECT_NE(undo.Output.find("Zur\xC3\xBC" "ckgesetzt : 1, schon alt : 0, belassen : 5, Fehler : 0"), std::string::npos);
  EXPECT_EQ(NsOf(Tree() / "kept.zip"), kOldNs);
  EXPECT_EQ(NsOf(At("elsewhere.zip")), kMemberNs);
  EXPECT_EQ(NsOf(Tree() / "other.zip"), kMemberNs);
  EXPECT_EQ(NsOf(Tree() / "redated.zip"), kMemberNs + 1);
  // Last change first: the walk's order backwards.
  EXPECT_LT(undo.Output.find("redated.zip"), undo.Output.find("other.zip"));
  EXPECT_LT(undo.Output.find("kept.zip"), undo.Output.find("folder.zip"));
}

// A journal names its files with no link in the path: a start given
// through a link is recorded as the host resolved it, and a folder swapped
// for a link since is not followed, not even to the very file recorded.
TEST_F(Journal, UndoFollowsNoLinkInThePath) {
  Archive(Tree() / "sub" / "a.zip");
  Archive(Tree() / "b.zip");
  fs::create_directory_symlink(Tree(), At("via"));
  ASSERT_EQ(Run({"via", "/S", "--journal=run.jsonl"}).ExitCode, 0);
  const fs::path real = fs::canonical(Tree());
  const std::string journal = testkit::ReadText(At("run.jsonl"));
  EXPECT_NE(journal.find("\"path\":\"" + (real / "b.zip").string() + "\""), std::string::npos) << journal;
  EXPECT_EQ(journal.find("/via/"), std::string::npos) << journal;

  fs::rename(Tree() / "sub", At("moved"));
  fs::create_directory_symlink(At("moved"), Tree() / "sub");
  const RunResult undo = Run({"--undo=run.jsonl"});
  EXPECT_EQ(undo.ExitCode, 1);
  EXPECT_NE(undo.Output.find(ProgramForm(real) + "\\sub\\a.zip   belassen : ein Link\n"), std::string::npos)
      << undo.Output;
  EXPECT_EQ(NsOf(At("moved") / "a.zip"), kMemberNs);
  EXPECT_EQ(NsOf(Tree() / "b.zip"), kOldNs);
}

// Lines that are not a journal's are refused with their number; the good
// ones around them are still set back.
TEST_F(Journal, DamagedLinesAreRefusedOneByOne) {
  Archive(Tree() / "a.zip");
  Archive(Tree() / "b.zip");
  ASSERT_EQ(Run({"tree", "--journal=run.jsonl"}).ExitCode, 0);
  const std::vector<std::string> good = JournalLines(At("run.jsonl"));
  ASSERT_GE(good.size(), 3u);
  std::string missing = good[0];
  missing.erase(missing.find("\"ino\""), missing.find("\"format\"") - missing.find("\"ino\""));
  const struct {
    std::string Line;
    std::string Says;
  } bad[] = {
      {"not json", "kein JSON"},
      {"[1,2]", "kein Eintrag eines Journals"},
      {missing, "Feld fehlt oder falsch : ino"},
      {good[0].substr(0, 40) + std::string("\0", 1) + good[0].substr(40), "enth\xC3\xA4lt NUL"},
      {"{\"path\":\"\\u0000\"}", "enth\xC3\xA4lt NUL"},
      {Replaced(good[0], work_.Path().string() + "/", ""), "Feld fehlt oder falsch : path"},
      {std::string(kMaxJournalLine + 1, ' '), "l\xC3\xA4nger als 1 MiB"},
  };
  std::string journal = good[0] + "\n";
  for (const auto& b : bad) journal += b.Line + "\n";
  journal += good[1] + "\n" + good[0].substr(0, good[0].size() / 2);  // cut short at the end
  std::ofstream(At("damaged.jsonl"), std::ios::binary) << journal;

  const RunResult undo = Run({"--undo=damaged.jsonl"});
  EXPECT_EQ(undo.ExitCode, 1);
  for (size_t i = 0; i < std::size(bad); ++i)
    EXPECT_NE(undo.Output.find("Journal Zeile " + std::to_string(i + 2) + " : " + bad[i].Says + "\n"), std::string::npos)
        << bad[i].Says << "\n" << undo.Output;
  EXPECT_NE(undo.Output.find("Journal Zeile " + std::to_string(std::size(bad) + 3) + " : abgeschnitten (kein Zeilenende)\n"),
            std::string::npos)
      << undo.Output;
  EXPECT_EQ(NsOf(Tree() / "a.zip"), kOldNs);
  EXPECT_EQ(NsOf(Tree() / "b.zip"), kOldNs);
}

// A journal of 2 GiB (sparse: one line of zeros between two good ones) is
// read in bounded memory: the huge line is refused, the others set back.
TEST_F(Journal, HugeJournalIsReadInBoundedMemory) {
  Archive(Tree() / "a.zip");
  Archive(Tree() / "b.zip");
  ASSERT_EQ(Run({"tree", "--journal=run.jsonl"}).ExitCode, 0);
  const std::vector<std::string> good = JournalLines(At("run.jsonl"));
  const fs::path huge = At("huge.jsonl");
  {
    std::ofstream(huge, std::ios::binary) << good[0] << "\n";
  }
  const int64_t zeros = int64_t{2} << 30;
  fs::resize_file(huge, fs::file_size(huge) + zeros);
  std::ofstream(huge, std::ios::binary | std::ios::app) << "\n" << good[1] << "\n";

  const RunResult undo = Run({"--undo=huge.jsonl"}, 120);
  EXPECT_EQ(undo.ExitCode, 1);
  EXPECT_NE(undo.Output.find("Journal Zeile 2 : l\xC3\xA4nger als 1 MiB\n"), std::string::npos) << undo.Output;
  EXPECT_EQ(NsOf(Tree() / "a.zip"), kOldNs);
  EXPECT_EQ(NsOf(Tree() / "b.zip"), kOldNs);
  rusage usage {};
  getrusage(RUSAGE_CHILDREN, &usage);
  EXPECT_LT(usage.ru_maxrss, 64 * 1024) << "KiB at most in one child";
}

// A journal is never written over, nor through a link.
TEST_F(Journal, AnExistingFileOrALinkIsRefusedBeforeAnythingIsWalked) {
  Archive(Tree() / "a.zip");
  std::ofstream(At("there.jsonl")) << "keep";
  std::ofstream(At("target")) << "keep";
  fs::create_symlink(At("target"), At("link.jsonl"));
  fs::create_symlink(At("nowhere"), At("dangling.jsonl"));
  for (const char* name : {"there.jsonl", "link.jsonl", "dangling.jsonl"}) {
    const RunResult run = Run({"tree", std::string("--journal=") + name});
    EXPECT_EQ(run.ExitCode, 2) << name;
    EXPECT_NE(run.Output.find(std::string("Journal existiert schon : ") + name + "\n"), std::string::npos) << run.Output;
    EXPECT_EQ(run.Output.find("Path :"), std::string::npos) << run.Output;
  }
  EXPECT_EQ(NsOf(Tree() / "a.zip"), kOldNs);
  EXPECT_EQ(testkit::ReadText(At("there.jsonl")), "keep");
  EXPECT_EQ(testkit::ReadText(At("target")), "keep");
  EXPECT_FALSE(fs::exists(At("nowhere")));
}

TEST_F(Journal, CommandLineMistakesAreRefused) {
  const struct {
    std::vector<std::string> Args;
    const char* Says;
  } cases[] = {
      {{"tree", "--journal"}, "Option --journal ohne Datei"},
      {{"tree", "--journal="}, "Option --journal ohne Datei"},
      {{"--undo=a", "--undo=b"}, "Option --undo zweimal"},
      {{"--undo=a", "tree"}, "--undo ohne Startpfad"},
  };
  for (const auto& c : cases) {
    const RunResult run = Run(c.Args);
    EXPECT_EQ(run.ExitCode, 2) << c.Says;
    EXPECT_NE(run.Output.find(std::string(c.Says) + "\n"), std::string::npos) << run.Output;
  }
  // Behind "--" the words are start paths again.
  Archive(Tree() / "--journal=x");
  const RunResult run = Run({"--", "tree/--journal=x"});
  EXPECT_FALSE(fs::exists(At("x")));
  EXPECT_EQ(NsOf(Tree() / "--journal=x"), kMemberNs) << run.Output;
}

// A full disk: the change whose line could not be written is not made, the
// run ends there, and what the journal holds is undone.
TEST_F(Journal, AFullDiskEndsTheRunBeforeTheNextChange) {
  const fs::path small = work_.Path() / "small";
  fs::create_directory(small);
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("tmpfs", small.c_str(), "tmpfs", 0, "size=4k") != 0)
    GTEST_SKIP() << "mounting a tmpfs is not permitted here: " << std::strerror(errno);
  // Where the host's pages are larger, the tmpfs holds more than asked.
  const int room = FreeBytes(small);
  if (room > 16 * 1024) {
    umount(small.c_str());
    GTEST_SKIP() << "the small tmpfs takes " << room << " bytes here";
  }
  for (int i = 0; i < 60; ++i) Archive(Tree() / ("a" + std::to_string(100 + i) + ".zip"));
  const RunResult run = Run({"tree", "--journal=small/run.jsonl"});
  EXPECT_EQ(run.ExitCode, 1);
  // ENOSPC, or what else the host's tmpfs says of a full disk.
  EXPECT_EQ(CountLines(run.Output, "Error Write (IO : "), 1) << "stdout:\n" << run.Output << "stderr:\n" << run.Errors;
  EXPECT_NE(run.Output.find("): small/run.jsonl\n"), std::string::npos) << run.Output;
  const std::string journal = testkit::ReadText(small / "run.jsonl");
  ASSERT_FALSE(journal.empty());
  EXPECT_EQ(journal.back(), '\n');  // whole lines only, and no reserve left behind
  int changed = 0;
  for (int i = 0; i < 60; ++i) {
    const fs::path p = Tree() / ("a" + std::to_string(100 + i) + ".zip");
    const bool journalled = journal.find("/" + p.filename().string() + "\"") != std::string::npos;
    EXPECT_EQ(NsOf(p), journalled ? kMemberNs : kOldNs) << p;
    changed += journalled;
  }
  EXPECT_GT(changed, 0);
  EXPECT_LT(changed, 60);
  const RunResult undo = Run({"--undo=small/run.jsonl"});
  EXPECT_EQ(undo.ExitCode, 0) << undo.Output;
  for (int i = 0; i < 60; ++i) EXPECT_EQ(NsOf(Tree() / ("a" + std::to_string(100 + i) + ".zip")), kOldNs);
  umount(small.c_str());
}

// A re-date the host refuses (a read-only mount): the announced line gives
// way to one that tells the error, once per file, and nothing is undone.
TEST_F(Journal, ARefusedReDateIsJournalledAsSuch) {
  Archive(Tree() / "a.zip");
  Archive(Tree() / "b.zip");
  if (geteuid() != 0 || unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount(Tree().c_str(), Tree().c_str(), nullptr, MS_BIND, nullptr) != 0 ||
      mount(nullptr, Tree().c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
    GTEST_SKIP() << "a read-only mount is not permitted here: " << std::strerror(errno);
  const RunResult run = Run({"tree", "--journal=run.jsonl"});
  umount(Tree().c_str());
  EXPECT_EQ(run.ExitCode, 1) << run.Output;
  const std::vector<std::string> lines = JournalLines(At("run.jsonl"));
  ASSERT_EQ(lines.size(), 3u) << testkit::ReadText(At("run.jsonl"));
  for (int i = 0; i < 2; ++i) {
    EXPECT_NE(lines[i].find("\"new_ns\":null,"), std::string::npos) << lines[i];
    EXPECT_NE(lines[i].find("\"changed\":false,\"reason\":null,\"error\":{\"op\":\"redate\",\"errno\":30}}"),
              std::string::npos)
        << lines[i];
  }
  EXPECT_NE(lines[2].find("\"files\":2,\"archives\":2,\"changed\":0,\"suspects\":0,\"errors\":2}}"),
            std::string::npos)
      << lines[2];
  const RunResult undo = Run({"--undo=run.jsonl"});
  EXPECT_EQ(undo.ExitCode, 0) << undo.Output;
  EXPECT_EQ(NsOf(Tree() / "a.zip"), kOldNs);
}

// Killed at the third re-date: the journal holds the two changes made and
// the one announced, and undo sets the two back.
int setDates = 0;
void KillAtThirdDate(FileStep step, const std::string&) {
  if (step == FileStep::SetDate && ++setDates == 3) raise(SIGKILL);
}

TEST_F(Journal, ARunKilledAtAReDateIsUndone) {
  for (const char* name : {"a.zip", "b.zip", "c.zip", "d.zip"}) Archive(Tree() / name);
  const std::string journal = At("run.jsonl").string();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setsid();
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 1);
    if (chdir(work_.Path().c_str()) != 0) _exit(100);
    setenv("DALVOREN_HOME", work_.Path().c_str(), 1);
    std::string words[] = {"dalvoren", "tree", "--journal=" + journal};
    char* argv[] = {&words[0][0], &words[1][0], &words[2][0], nullptr};
    StartPlatform(3, argv);
    SetFileStepHook(KillAtThirdDate);
    ProgramRun();
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  EXPECT_EQ(NsOf(Tree() / "a.zip"), kMemberNs);
  EXPECT_EQ(NsOf(Tree() / "b.zip"), kMemberNs);
  EXPECT_EQ(NsOf(Tree() / "c.zip"), kOldNs);
  const std::vector<std::string> lines = JournalLines(journal);
  ASSERT_EQ(lines.size(), 3u) << testkit::ReadText(journal);  // a, b, and c announced
  EXPECT_NE(lines[2].find("c.zip\""), std::string::npos);

  const RunResult undo = Run({"--undo=run.jsonl"});
  EXPECT_EQ(undo.ExitCode, 0) << undo.Output;
  EXPECT_NE(undo.Output.find("c.zip   belassen : hat schon das alte Datum\n"), std::string::npos) << undo.Output;
  for (const char* name : {"a.zip", "b.zip", "c.zip", "d.zip"}) EXPECT_EQ(NsOf(Tree() / name), kOldNs) << name;
}

// The undo's own journal records what it set back, and can itself be undone.
TEST_F(Journal, AnUndoWritesItsOwnJournal) {
  Archive(Tree() / "a.zip");
  ASSERT_EQ(Run({"tree", "--journal=run.jsonl"}).ExitCode, 0);
  ASSERT_EQ(Run({"--undo=run.jsonl", "--journal=undo.jsonl"}).ExitCode, 0);
  EXPECT_EQ(NsOf(Tree() / "a.zip"), kOldNs);
  const std::vector<std::string> lines = JournalLines(At("undo.jsonl"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("\"old_ns\":" + std::to_string(kMemberNs) + ",\"new_ns\":978307200123456789,"),
            std::string::npos)
      << lines[0];
  EXPECT_NE(lines[1].find("\"window\":null"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find("\"files\":1,\"archives\":0,\"changed\":1"), std::string::npos) << lines[1];
  ASSERT_EQ(Run({"--undo=undo.jsonl"}).ExitCode, 0);
  EXPECT_EQ(NsOf(Tree() / "a.zip"), kMemberNs);
}

}  // namespace
}  // namespace dv
