// CAB and ACE archives as the real program meets them: plain, behind a DOS
// or a Windows program, empty, damaged or without files; their reports and
// their lines in ZIP_CLN.CMD.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "testkit/ace_builder.h"
#include "testkit/cab_builder.h"
#include "testkit/exe_builder.h"
#include "testkit/files.h"
#include "testkit/program_harness.h"
#include "testkit/zip_builder.h"

namespace dv {
namespace {

namespace fs = std::filesystem;
using testkit::Bytes;
using testkit::Packed;

int Shell(const std::string& command) { return std::system(command.c_str()); }

void WriteBytes(const fs::path& to, const Bytes& bytes) {
  std::ofstream(to, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                            static_cast<std::streamsize>(bytes.size()));
}

Bytes Joined(Bytes prefix, const Bytes& archive) {
  prefix.insert(prefix.end(), archive.begin(), archive.end());
  return prefix;
}

Bytes WindowsProgram() {
  testkit::DosHeader header;
  header.Relocation = 0x40;
  header.NewHeaderOffset = 0x80;
  Bytes exe = testkit::BuildDosExe(header, 0x80);
  testkit::Place(exe, 0x80, testkit::NewStyleHeader("PE\0\0"));
  exe.resize(6000, 0xCC);
  return exe;
}

// The format each report names, by the file's name.
std::map<std::string, std::string> Reports(const std::string& output) {
  std::map<std::string, std::string> reports;
  for (const std::string& line : testkit::SplitLines(output)) {
    const size_t colon = line.find(": "), slash = line.rfind('\\');
    if (colon != std::string::npos && slash != std::string::npos && colon < slash)
      reports[line.substr(slash + 1)] = line.substr(0, colon);
  }
  return reports;
}

// The reason of each CALL line, by the file's name.
std::map<std::string, char> Suspects(const std::string& cleanup) {
  std::map<std::string, char> suspects;
  for (const std::string& line : testkit::SplitLines(cleanup)) {
    if (line.rfind("CALL ", 0) != 0) continue;
    const std::string body = line.substr(0, line.find('\r'));
    const size_t last = body.rfind(' ');
    // CALL <script> <reason> <folder> <name>
    const size_t folder = body.rfind(' ', last - 1);
    suspects[body.substr(last + 1)] = body[folder - 1];
  }
  return suspects;
}

TEST(CabAceRun, ReportsAndSuspects) {
  if (Shell("gcab --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "gcab is not installed";
  testkit::TempFolder work;
  const fs::path tree = work.MakeDir("tree");
  work.Write("src/member.txt", "member\n");
  const std::string src = (work.Path() / "src").string();
  ASSERT_EQ(Shell("cd '" + src + "' && TZ=UTC touch -d '2011-02-03 04:05:06' member.txt && gcab -cz ../made.cab member.txt"),
            0);
  const Bytes cab = testkit::ReadBytes(work.Path() / "made.cab");
  WriteBytes(tree / "plain.cab", cab);
  WriteBytes(tree / "setup.exe", Joined(WindowsProgram(), cab));  // as IExpress keeps it, found by the search

  testkit::AceBuilder ace;
  ace.Main();
  ace.Add({"docs\\read.me", Packed(2012, 3, 4, 5, 6, 8), 0x20, {'h', 'i'}});
  Bytes dosStub = testkit::BuildDosExe(testkit::DosImageOf(170), 170);
  WriteBytes(tree / "dosace.exe", Joined(dosStub, ace.Bytes()));  // where the program's header says
  WriteBytes(tree / "winace.exe", Joined(WindowsProgram(), ace.Bytes()));
  Bytes broken = ace.Bytes();
  broken[ace.Starts()[1] + 40] ^= 0x20;  // the member's name: its header's check value fails
  WriteBytes(tree / "broken.ace", broken);
  testkit::AceBuilder dirs;
  dirs.Main();
  dirs.Add({"folder", Packed(2012, 1, 1), 0x10, {}});
  WriteBytes(tree / "dirs.ace", dirs.Bytes());
  // Only the end of a file begun in the previous cabinet: no date, but no
  // cabinet without files either.
  WriteBytes(tree / "middle.cab", testkit::BuildCab({1, 0x0001, 0, 0, {"first.cab", "1"}},
                                                    {{"big.bin", Packed(2012, 1, 1), 0x20, 0xFFFD}}));
  // A member dated after the run: nothing counted.
  WriteBytes(tree / "future.cab", testkit::BuildCab({}, {{"later.txt", Packed(2041, 1, 1)}}));
  WriteBytes(tree / "empty.cab", {});
  WriteBytes(tree / "empty.ace", {});
  for (const fs::directory_entry& e : fs::directory_iterator(tree))
    ASSERT_EQ(Shell("touch -d '2020-01-01 00:00:00' '" + e.path().string() + "'"), 0);

  testkit::ProgramHarness program;
  testkit::RunOptions options;
  options.Args = {testkit::ProgramForm(tree), "/LO", "/D"};
  options.Env = {{"TZ", "UTC"}};
  const testkit::RunResult run = program.Run(options);
  ASSERT_EQ(run.ExitCode, 0) << run.Output;
  const std::map<std::string, std::string> expectedReports = {
      {"PLAIN.CAB", "CAB"}, {"SETUP.EXE", "CAB-EXE"}, {"DOSACE.EXE", "ACE-EXE"}, {"WINACE.EXE", "ACE-EXE"},
      {"DIRS.ACE", ""}, {"MIDDLE.CAB", ""}};
  const std::map<std::string, std::string> reports = Reports(run.Output);
  for (const auto& [name, format] : expectedReports) {
    const auto found = reports.find(name);
    EXPECT_EQ(found == reports.end() ? "" : found->second, format) << name << "\n" << run.Output;
  }
  EXPECT_NE(run.Output.find(" nach 03.02.2011-04:05:06                  Grund : MEMBER.TXT"), std::string::npos)
      << run.Output;
  EXPECT_NE(run.Output.find(" nach 04.03.2012-05:06:08                  Grund : DOCS\\READ.ME"), std::string::npos)
      << run.Output;
  const std::map<std::string, char> expectedSuspects = {
      {"empty.cab", '1'}, {"empty.ace", '1'}, {"broken.ace", '4'}, {"dirs.ace", '3'}, {"future.cab", '2'}};
  EXPECT_EQ(Suspects(testkit::ReadText(program.Dir() / "ZIP_CLN.CMD")), expectedSuspects)
      << testkit::ReadText(program.Dir() / "ZIP_CLN.CMD");
}

}  // namespace
}  // namespace dv
