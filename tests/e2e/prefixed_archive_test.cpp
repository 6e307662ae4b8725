// ZIP archives made by Info-ZIP's zip (and jar, where there is one) behind
// real prefixes: a shell script adjusted with `zip -A`, an ELF program, a
// Windows program, an executable jar, a picture; run by the real program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testkit/exe_builder.h"
#include "testkit/files.h"
#include "testkit/program_harness.h"
#include "testkit/zip_builder.h"

namespace dv {
namespace {

namespace fs = std::filesystem;
using testkit::Bytes;

int Shell(const std::string& command) { return std::system(command.c_str()); }

void WriteBytes(const fs::path& to, const Bytes& bytes) {
  std::ofstream(to, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                            static_cast<std::streamsize>(bytes.size()));
}

void AppendFile(const fs::path& to, const fs::path& from) {
  const Bytes more = testkit::ReadBytes(from);
  std::ofstream(to, std::ios::binary | std::ios::app)
      .write(reinterpret_cast<const char*>(more.data()), static_cast<std::streamsize>(more.size()));
}

Bytes WindowsProgram() {
  testkit::DosHeader header;
  header.Relocation = 0x40;
  header.NewHeaderOffset = 0x80;
  Bytes exe = testkit::BuildDosExe(header, 0x80);
  testkit::Place(exe, 0x80, testkit::NewStyleHeader("PE\0\0"));
  exe.resize(4096, 0xCC);
  return exe;
}

// The report's first line for `name` (its format), or "" without a report.
std::string ReportedAs(const std::string& output, const std::string& name) {
  for (const std::string& line : testkit::SplitLines(output)) {
    const size_t colon = line.find(": ");
    if (colon != std::string::npos && line.size() >= name.size() &&
        line.compare(line.size() - name.size(), name.size(), name) == 0 && line.find('\\') != std::string::npos)
      return line.substr(0, colon);
  }
  return "";
}

TEST(PrefixedArchives, FoundBehindEveryKindOfPrefix) {
  if (Shell("zip -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "zip is not installed";
  testkit::TempFolder work;
  const fs::path src = work.MakeDir("src");
  const fs::path tree = work.MakeDir("tree");
  work.Write("src/member.txt", "member\n");
  ASSERT_EQ(Shell("cd '" + src.string() + "' && TZ=UTC touch -d '2011-02-03 04:05:06' member.txt && "
                  "TZ=UTC zip -q -X ../inner.zip member.txt"),
            0);
  const fs::path inner = work.Path() / "inner.zip";

  struct Case {
    std::string name;
    std::string reported;  // "" for no report
  };
  std::vector<Case> cases;
  // A shell script whose ZIP's offsets zip -A made count from the file's start.
  work.Write("tree/script.sh", "#!/bin/sh\necho 'a self-extractor'\nexit 0\n");
  AppendFile(tree / "script.sh", inner);
  ASSERT_EQ(Shell("zip -q -A '" + (tree / "script.sh").string() + "'"), 0);
  cases.push_back({"SCRIPT.SH", "ZIP-EXE"});
  // An ELF program and a Windows program with the ZIP as made behind them.
  fs::copy_file("/bin/true", tree / "elf.bin");
  AppendFile(tree / "elf.bin", inner);
  cases.push_back({"ELF.BIN", "ZIP-EXE"});
  WriteBytes(tree / "windows.exe", WindowsProgram());
  AppendFile(tree / "windows.exe", inner);
  cases.push_back({"WINDOWS.EXE", "ZIP-EXE"});
  // Anything else that carries a ZIP: no program, no "-EXE".
  WriteBytes(tree / "picture.jpg", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 0, 1});
  AppendFile(tree / "picture.jpg", inner);
  cases.push_back({"PICTURE.JPG", "ZIP"});
  // An executable jar, where the JDK is there to make one.
  if (Shell("jar --version >/dev/null 2>&1") == 0) {
    ASSERT_EQ(Shell("cd '" + src.string() + "' && TZ=UTC jar cf ../app.jar member.txt"), 0);
    work.Write("tree/app.run", "#!/bin/sh\nexec java -jar \"$0\" \"$@\"\n");
    AppendFile(tree / "app.run", work.Path() / "app.jar");
    cases.push_back({"APP.RUN", "ZIP-EXE"});
  }
  for (const fs::directory_entry& e : fs::directory_iterator(tree))
    ASSERT_EQ(Shell("touch -d '2020-01-01 00:00:00' '" + e.path().string() + "'"), 0);

  testkit::ProgramHarness program;
  testkit::RunOptions options;
  options.Args = {testkit::ProgramForm(tree), "/LO"};
  options.Env = {{"TZ", "UTC"}};
  const testkit::RunResult run = program.Run(options);
  ASSERT_EQ(run.ExitCode, 0) << run.Output;
  for (const Case& c : cases) {
    EXPECT_EQ(ReportedAs(run.Output, c.name), c.reported) << c.name << "\n" << run.Output;
  }
  EXPECT_NE(run.Output.find(" nach 03.02.2011-04:05:06                  Grund : MEMBER.TXT"), std::string::npos)
      << run.Output;
  const std::string cleanup = testkit::ReadText(program.Dir() / "ZIP_CLN.CMD");
  EXPECT_EQ(cleanup.find("CALL "), std::string::npos) << cleanup;
}

// A ZIP behind a prefix may be part of something else (an office file, the
// last part of a split archive): its damage makes no suspect, the same
// damage without the prefix does.
TEST(PrefixedArchives, ABrokenZipBehindAPrefixIsNoSuspect) {
  const PackedDateTime date = testkit::Packed(2011, 2, 3, 4, 5, 6);
  Bytes zip = testkit::BuildZip({{"member.txt", date, "text"}});
  testkit::PutLong(zip, 18, 0x10000000);  // the local header's packed size leads past the file
  testkit::TempFolder work;
  const fs::path tree = work.MakeDir("tree");
  WriteBytes(tree / "plain.zip", zip);
  Bytes carried = {'D', 'A', 'T', 'A', 0, 0, 0, 0};
  testkit::Append(carried, zip);
  WriteBytes(tree / "carrier.dat", carried);

  testkit::ProgramHarness program;
  testkit::RunOptions options;
  options.Args = {testkit::ProgramForm(tree), "/LO", "/D"};
  const testkit::RunResult run = program.Run(options);
  ASSERT_EQ(run.ExitCode, 0) << run.Output;
  const std::string cleanup = testkit::ReadText(program.Dir() / "ZIP_CLN.CMD");
  EXPECT_NE(cleanup.find(" 4 "), std::string::npos) << cleanup;
  EXPECT_NE(cleanup.find("plain.zip"), std::string::npos) << cleanup;
  EXPECT_EQ(cleanup.find("carrier.dat"), std::string::npos) << cleanup;
}

}  // namespace
}  // namespace dv
