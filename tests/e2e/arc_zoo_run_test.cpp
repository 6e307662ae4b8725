// ARC and ZOO archives as a user meets them: plain, behind a DOS or Windows
// program, cut short, empty, and files that only begin like an ARC; the
// real program run over them, its reports and ZIP_CLN.CMD judged.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "testkit/arc_builder.h"
#include "testkit/exe_builder.h"
#include "testkit/files.h"
#include "testkit/program_harness.h"

namespace dv {
namespace {

namespace fs = std::filesystem;
using testkit::Bytes;

// The stream is a temporary, so it is flushed and closed when the statement ends; the file is
// complete before anything dates or reads it.
void WriteBytes(const fs::path& to, const Bytes& bytes) {
  std::ofstream(to, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                            static_cast<std::streamsize>(bytes.size()));
}

// Gives a program to put in front of an archive, 1500 bytes long for DOS and 4096 for Windows. An
// archive appended to it therefore starts at exactly that offset.
Bytes Program(bool windows) {
  if (!windows) {
    Bytes exe = testkit::BuildDosExe(testkit::DosImageOf(1500), 1500);
    exe.resize(1500, 0x1A);  // the marker byte all through the code
    return exe;
  }
  testkit::DosHeader header;
  // The new-style header is placed at 0x80, the same offset the DOS header names here; the two
  // must change together.
  header.Relocation = 0x40;
  header.NewHeaderOffset = 0x80;
  Bytes exe = testkit::BuildDosExe(header, 0x80);
  testkit::Place(exe, 0x80, testkit::NewStyleHeader("PE\0\0"));
  exe.resize(4096, 0x1A);
  return exe;
}

TEST(ArcZooRun, ReportsAndSuspects) {
  const PackedDateTime date = testkit::Packed(2011, 2, 3, 4, 5, 6);
  testkit::ArcBuilder arc;
  // Two members with different dates: the reports must show 2011, so taking the first member's
  // 1999 fails the test.
  arc.Member("OLD.TXT", testkit::Packed(1999, 1, 1)).Member("MEMBER.TXT", date).End();
  testkit::ZooBuilder zoo;
  testkit::ZooBuilder::Entry e;
  e.ShortName = "member.txt";
  e.Date = date;
  zoo.Add(e).Trailer();

  testkit::TempFolder work;
  const fs::path tree = work.MakeDir("tree");
  WriteBytes(tree / "PLAIN.ARC", arc.Data());
  WriteBytes(tree / "PLAIN.ZOO", zoo.Data());
  Bytes dosArc = Program(false);
  testkit::Append(dosArc, arc.Data());
  WriteBytes(tree / "ARCSFX.EXE", dosArc);
  Bytes winZoo = Program(true);
  testkit::Append(winZoo, zoo.Data());
  WriteBytes(tree / "ZOOSFX.EXE", winZoo);
  // Loses only its last three bytes, so the member dates can still be read: this file is expected
  // both as a report and as a suspect.
  WriteBytes(tree / "CUT.ARC", Bytes(arc.Data().begin(), arc.Data().end() - 3));
  WriteBytes(tree / "EMPTY.ZOO", {});
  // Shares just the first byte with an ARC; the text after it must keep it out of reports and
  // suspects alike.
  Bytes notArc = {0x1A, 'A', 'n', 'y', ' ', 't', 'e', 'x', 't'};
  notArc.resize(200, ' ');
  WriteBytes(tree / "NOTARC.ARC", notArc);
  // Has to follow the last write, which would set a new modification time; the reports' "von" line
  // shows this date.
  for (const fs::directory_entry& f : fs::directory_iterator(tree))
    ASSERT_EQ(std::system(("touch -d '2020-01-01 00:00:00' '" + f.path().string() + "'").c_str()), 0);

  testkit::ProgramHarness program;
  testkit::RunOptions options;
  options.Args = {testkit::ProgramForm(tree), "/LO"};
  options.Env = {{"TZ", "UTC"}};
  const testkit::RunResult run = program.Run(options);
  ASSERT_EQ(run.ExitCode, 0) << run.Output;
  std::string shown = testkit::ProgramForm(tree) + "\\";  // as the reports and ZIP_CLN.CMD show it
  for (char& c : shown) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const struct {
    const char* tag;
    const char* name;
  } reports[] = {{"ARC", "PLAIN.ARC"}, {"ZOO", "PLAIN.ZOO"}, {"ARC-EXE", "ARCSFX.EXE"}, {"ZOO-EXE", "ZOOSFX.EXE"},
                 {"ARC", "CUT.ARC"}};
  for (const auto& r : reports) {
    // One search over three lines ties tag, path and both dates to the same report.
    EXPECT_NE(run.Output.find(std::string(r.tag) + ": " + shown + r.name + "\n von  01.01.2020-00:00:00\n nach 03.02.2011-04:05:06"),
              std::string::npos)
        << r.name << "\n" << run.Output;
  }
  EXPECT_EQ(run.Output.find("NOTARC"), std::string::npos) << run.Output;
  const std::string cleanup = testkit::ReadText(program.Dir() / "ZIP_CLN.CMD");
  // The reason stands before the folder: 4 for the cut archive, 1 for the empty one.
  EXPECT_NE(cleanup.find(" 4 " + shown + " CUT.ARC\r\n"), std::string::npos) << cleanup;
  EXPECT_NE(cleanup.find(" 1 " + shown + " EMPTY.ZOO\r\n"), std::string::npos) << cleanup;
  size_t calls = 0;
  // Counts every CALL, so a third suspect such as NOTARC.ARC fails the test even though no line
  // names it.
  for (size_t at = cleanup.find("CALL "); at != std::string::npos; at = cleanup.find("CALL ", at + 1)) ++calls;
  EXPECT_EQ(calls, 2u) << cleanup;
}

}  // namespace
}  // namespace dv
