// ZIP_CLN.CMD run by the real cmd.exe (wine's under CI): every suspect that
// a CALL line names reaches ZIP_WORK, as a ZIP_WORK.CMD (%~2%~3) and as a
// ZIP_WORK.EXE (the runtime's argv), as that very file and no other, or it
// was left out and named; healthy archives beside it are never touched,
// whatever the names hold, the console's code page or the companion
// folder's name. Which file ZIP_WORK was handed is told by its identity: it
// moves the file into a folder of its own.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "e2e/win/run_dalvoren.h"
#include "testkit/files.h"
#include "testkit/zip_builder.h"

namespace dv {
namespace {

namespace fs = std::filesystem;

using Id = std::pair<DWORD, uint64_t>;

std::wstring Wide(const std::string& utf8) { return fs::u8path(utf8).wstring(); }

std::wstring Long(const fs::path& p) { return L"\\\\?\\" + fs::absolute(p).wstring(); }

void MakeFile(const std::wstring& longPath, const testkit::Bytes& bytes) {
  const HANDLE h = CreateFileW(longPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  DWORD written = 0;
  WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(h);
}

Id IdOf(const std::wstring& longPath) {
  const HANDLE h = CreateFileW(longPath.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Id(0, 0);
  BY_HANDLE_FILE_INFORMATION info{};
  GetFileInformationByHandle(h, &info);
  CloseHandle(h);
  return Id(info.dwVolumeSerialNumber, (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow);
}

enum class Work { Cmd, Exe };

// ZIP_WORK in the companion folder: moves %2%3 into q\<n>.zip there.
void PlaceZipWork(const fs::path& home, Work work, bool noteCodePage = false) {
  if (work == Work::Exe) {
    fs::copy_file(TestFolder() / "zip_work_probe.exe", home / "ZIP_WORK.EXE");
    return;
  }
  std::string script =
      "@ECHO OFF\r\n"
      "SET /A DV_N+=1 >NUL\r\n"
      "IF NOT EXIST \"%~dp0q\\\" MKDIR \"%~dp0q\"\r\n"
      "MOVE \"%~2%~3\" \"%~dp0q\\%DV_N%.zip\" >NUL\r\n"
      // Not by MOVE's status: wine's is not 0 even when it moved the file.
      "IF EXIST \"%~2%~3\" ECHO \"%~2%~3\">>\"%~dp0q\\failed.log\"\r\n";
  if (noteCodePage) script += "chcp >>\"%~dp0codepage.log\"\r\n";
  std::ofstream(home / "ZIP_WORK.CMD", std::ios::binary) << script;
}

struct Tree {
  fs::path Root;
  std::map<std::string, Id> Suspects;  // a name's UTF-8 text: its identity
  std::map<std::string, std::wstring> SuspectPaths;
  std::vector<std::wstring> Healthy;
};

// Suspects (archives without a file) under every name that cmd.exe could
// misread, healthy archives beside them that a wildcard would also match.
Tree MakeTree(const fs::path& root, const std::vector<std::string>& suspects) {
  Tree tree;
  tree.Root = root;
  const testkit::Bytes empty = testkit::BuildZip({});
  const testkit::Bytes healthy =
      testkit::BuildZip({testkit::ZipMember("a.txt", testkit::Packed(2022, 1, 2, 3, 4, 6), "x")});
  for (const char* name : {"ab.zip", "xy.zip", "S_o.zip", "sub dir\\aXb.zip"}) {
    fs::create_directories((root / fs::u8path(name)).parent_path());
    const std::wstring path = Long(root / fs::u8path(name));
    MakeFile(path, healthy);
    tree.Healthy.push_back(path);
  }
  for (const std::string& name : suspects) {
    const fs::path file = root / fs::u8path(name);
    // Folders made one by one by their long form: a path may pass 260.
    std::wstring dir = Long(root);
    const std::wstring below = Wide(name);
    for (size_t at = below.find(L'\\'); at != std::wstring::npos; at = below.find(L'\\', at + 1))
      CreateDirectoryW((dir + L"\\" + below.substr(0, at)).c_str(), nullptr);
    const std::wstring path = dir + L"\\" + below;
    MakeFile(path, empty);
    tree.Suspects[name] = IdOf(path);
    tree.SuspectPaths[name] = path;
  }
  return tree;
}

// After the run: every file in q is one of the suspects, moved once; every
// suspect was moved, handed on by its own path though not moved, or named
// as left out (and is still in place); every
// healthy archive is where it was. The exit status says whether any was left out.
void ExpectOnlySuspectsActedOn(const fs::path& home, const Tree& tree, const Ran& run, const std::string& what) {
  std::set<Id> moved;
  const fs::path q = home / "q";
  if (fs::exists(q)) {
    for (const auto& entry : fs::directory_iterator(q)) {
      if (entry.path().extension() != ".zip") continue;
      const Id id = IdOf(entry.path().wstring());
      bool known = false;
      for (const auto& s : tree.Suspects) known = known || s.second == id;
      EXPECT_TRUE(known) << what << ": ZIP_WORK moved a file that is no suspect: " << entry.path().u8string();
      EXPECT_TRUE(moved.insert(id).second) << what;
    }
  }
  // What ZIP_WORK was handed but could not move (cmd.exe's MOVE stops at
  // 260 characters): the path must still be the suspect's own.
  std::set<Id> handedOn;
  const std::string failed = testkit::ReadText(q / "failed.log");
  for (size_t at = 0; at < failed.size();) {
    const size_t end = failed.find("\r\n", at);
    std::string path = failed.substr(at, end - at);
    at = end == std::string::npos ? failed.size() : end + 2;
    if (path.size() >= 2 && path.front() == '"') path = path.substr(1, path.size() - 2);
    if (path.compare(0, 2, ".\\") == 0) path = fs::absolute(tree.Root).string() + path.substr(1);
    std::string single;  // "\\?\" takes a doubled separator as it stands
    for (const char c : path)
      if (!(c == '\\' && !single.empty() && single.back() == '\\')) single += c;
    const Id id = IdOf(L"\\\\?\\" + Wide(single));
    bool known = false;
    for (const auto& s : tree.Suspects) known = known || s.second == id;
    EXPECT_TRUE(known) << what << ": ZIP_WORK was handed a path that is no suspect's: [" << path << "]\n" << failed;
    handedOn.insert(id);
  }
  bool leftOut = false;
  for (const auto& s : tree.Suspects) {
    if (moved.count(s.second) != 0 || handedOn.count(s.second) != 0) continue;
    // Not moved: then named as left out, and still there.
    const std::string leaf = s.first.substr(s.first.find_last_of('\\') + 1);
    const size_t at = run.Output.find(leaf + "   Nicht im Logfile (kein 8.3-Name)");
    EXPECT_NE(at, std::string::npos) << what << ": " << s.first << " neither reached ZIP_WORK nor was named\n"
                                     << run.Output << "\n" << testkit::ReadText(home / "q" / "failed.log")
                                     << testkit::ReadText(home / "ZIP_CLN.CMD");
    EXPECT_EQ(IdOf(tree.SuspectPaths.at(s.first)), s.second) << what << ": " << s.first;
    leftOut = true;
  }
  for (const std::wstring& path : tree.Healthy)
    EXPECT_NE(IdOf(path), Id(0, 0)) << what << ": a healthy archive was moved";
  EXPECT_EQ(run.Code, leftOut ? 1u : 0u) << what << "\n" << run.Output;
  // Every CALL line plain ASCII.
  const std::string cmd = testkit::ReadText(home / "ZIP_CLN.CMD");
  for (size_t at = cmd.find("\r\nCALL "); at != std::string::npos; at = cmd.find("\r\nCALL ", at + 1)) {
    const std::string line = cmd.substr(at + 2, cmd.find('\r', at + 2) - at - 2);
    for (const char c : line) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << what << ": " << line;
  }
}

// A folder so deep that the suspect's path passes 300 characters.
std::string DeepName() {
  std::string dir;
  for (int i = 0; i < 6; ++i) dir += std::string(50, static_cast<char>('d' + i)) + "\\";
  return dir + "deep.zip";
}

const std::vector<std::string> kHostileNames = {
    "\xE6\x97\xA5\xE6\x9C\xAC.zip",  // 日本: 850 lacks it, '?' would be a wildcard
    "S\xC3\xA3o.zip",                // São
    "\xC3\xA9.zip",                  // é
    "100%.zip",
    "%OS%.zip",
    "bang!.zip",
    "c^d.zip",
    "a&b.zip",
    "sub dir\\two  blanks.zip",
    "sub dir\\a b&c.zip",
    "\xC5\x81\xC3\xB3""d\xC5\xBA\\x.zip",  // a folder Łódź
    "pct%dir\\in.zip",
    DeepName(),
};

class CleanupUnderCmd : public testing::TestWithParam<Work> {};

TEST_P(CleanupUnderCmd, EveryCallHandsOnTheSuspectItselfOrIsLeftOutAndNamed) {
  testkit::TempFolder t;
  const fs::path home = t.MakeDir("home");
  PlaceZipWork(home, GetParam());
  const Tree tree = MakeTree(t.Path() / "tree", kHostileNames);
  const Ran run = RunDalvoren(t.Path() / "tree", L". /S /LO /X", {{L"DALVOREN_HOME", home.wstring()}});
  ExpectOnlySuspectsActedOn(home, tree, run, GetParam() == Work::Cmd ? "ZIP_WORK.CMD" : "ZIP_WORK.EXE");
  EXPECT_EQ(run.Output.find("Fehler Execute"), std::string::npos) << run.Output;
}

// A companion folder whose name 850 lacks a letter of: ZIP_WORK is named by
// its short name in every CALL line.
TEST_P(CleanupUnderCmd, ACompanionFolderWithALetter850LacksIsNamedByItsShortName) {
  testkit::TempFolder t;
  const fs::path home = t.MakeDir("\xC5\x81ukasz home");  // Łukasz
  PlaceZipWork(home, GetParam());
  const Tree tree = MakeTree(t.Path() / "tree", {"\xE6\x97\xA5\xE6\x9C\xAC.zip", "plain.zip"});
  const Ran run = RunDalvoren(t.Path() / "tree", L". /S /LO /X", {{L"DALVOREN_HOME", home.wstring()}});
  if (run.Output.find("ist in CALL-Zeilen nicht eindeutig zu schreiben") != std::string::npos) {
    EXPECT_EQ(run.Code, 1u) << "the volume gave no short name: no clean-up file, and said so";
    return;
  }
  ExpectOnlySuspectsActedOn(home, tree, run, "companion folder \xC5\x81ukasz");
  const std::string cmd = testkit::ReadText(home / "ZIP_CLN.CMD");
  EXPECT_EQ(cmd.find("ukasz home"), std::string::npos) << "named by its short name\n" << cmd;
}

INSTANTIATE_TEST_SUITE_P(Work, CleanupUnderCmd, testing::Values(Work::Cmd, Work::Exe),
                         [](const testing::TestParamInfo<Work>& p) {
                           return p.param == Work::Cmd ? std::string("Cmd") : std::string("Exe");
                         });

// A console on code page 437 (a US system), 850 or 65001: ZIP_CLN.CMD,
// written in 850, is read in the console's, which is harmless only because
// every CALL line is ASCII.
class CleanupUnderCodePage : public testing::TestWithParam<int> {};

TEST_P(CleanupUnderCodePage, EveryConsoleCodePageReadsTheSameCallLines) {
  testkit::TempFolder t;
  const fs::path home = t.MakeDir("home");
  PlaceZipWork(home, Work::Cmd, true);
  const Tree tree = MakeTree(t.Path() / "tree", {"S\xC3\xA3o.zip", "\xC3\xA9.zip", "M\xC3\xBCller.zip"});
  wchar_t cmd[MAX_PATH];
  ASSERT_NE(GetEnvironmentVariableW(L"COMSPEC", cmd, MAX_PATH), 0u);
  const std::wstring page = std::to_wstring(GetParam());
  const std::wstring line =
      L"cmd.exe /D /C \"chcp " + page + L" >NUL & \"" + DalvorenExe().wstring() + L"\" . /S /LO /X\"";
  const Ran run = RunProgram(cmd, line, t.Path() / "tree", {{L"DALVOREN_HOME", home.wstring()}});
  ExpectOnlySuspectsActedOn(home, tree, run, "console " + std::to_string(GetParam()));
  EXPECT_NE(testkit::ReadText(home / "codepage.log").find(std::to_string(GetParam())), std::string::npos)
      << "the console was on that code page while ZIP_WORK ran";
}

INSTANTIATE_TEST_SUITE_P(Console, CleanupUnderCodePage, testing::Values(437, 850, 65001));

// "C:\Meine Archive" /S, as Windows users quote a folder with a blank, is
// one start path: the current folder's ARCHIVE.ZIP is not touched. With
// the '\' before the closing quote, which the usual splitting takes for a
// quote character, it is the same folder.
TEST(WindowsCommandLine, AQuotedStartPathWithABlankIsOnePath) {
  testkit::TempFolder t;
  const testkit::Bytes empty = testkit::BuildZip({});
  t.Write("cwd/ARCHIVE.ZIP", std::string(empty.begin(), empty.end()));
  t.Write("Meine Archive/INNER.ZIP", std::string(empty.begin(), empty.end()));
  const fs::path home = t.MakeDir("home");
  const std::wstring folder = fs::absolute(t.Path() / "Meine Archive").wstring();
  for (const std::wstring& typed : {L"\"" + folder + L"\" /S /LO", L"\"" + folder + L"\\\" /S /LO",
                                    L"/S \"" + folder + L"\\\" /LO"}) {
    const Ran run = RunDalvoren(t.Path() / "cwd", typed, {{L"DALVOREN_HOME", home.wstring()}});
    const std::string cmd = testkit::ReadText(home / "ZIP_CLN.CMD");
    EXPECT_NE(cmd.find("INNER.ZIP"), std::string::npos) << cmd << run.Output;
    EXPECT_EQ(cmd.find("ARCHIVE.ZIP"), std::string::npos) << "the current folder was walked\n" << run.Output;
    EXPECT_NE(run.Output.find("MEINE ARCHIVE\\*.*"), std::string::npos) << run.Output;
    EXPECT_EQ(run.Code, 0u) << run.Output;
  }
}

}  // namespace
}  // namespace dv
