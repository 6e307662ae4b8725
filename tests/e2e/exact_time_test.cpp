// A ZIP made at 12:00 UTC by a machine one hour ahead of UTC, and RAR 5
// archives that keep that moment, run by the real program: each is re-dated
// to 12:00 UTC, whatever the zone of the run; the report shows that moment
// in the run's zone.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "testkit/files.h"
#include "testkit/program_harness.h"
#include "testkit/rar5_builder.h"
#include "testkit/zip_builder.h"

namespace dv {
namespace {

namespace fs = std::filesystem;
using testkit::ProgramForm;
using testkit::ProgramHarness;
using testkit::RunOptions;
using testkit::RunResult;
using testkit::TempFolder;

constexpr time_t kNoonUtc = 1768478400;  // 2026-01-15 12:00:00 UTC
constexpr time_t kOld = 978307200;       // 2001-01-01 00:00:00 UTC, the archive file's own date

time_t MTime(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
  return st.st_mtime;
}

void SetMTime(const fs::path& p, time_t when) {
  const std::string command = "touch -d @" + std::to_string(when) + " '" + p.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
}

// Each zone of the run, with the report's "nach" line for 12:00 UTC.
const struct {
  const char* zone;
  const char* shown;
} kRuns[] = {
    {"UTC", "15.01.2026-12:00:00"},
    {"EST5EDT,M3.2.0,M11.1.0", "15.01.2026-07:00:00"},
    {"JST-9", "15.01.2026-21:00:00"},
};

void RunInEveryZone(const fs::path& archive) {
  ProgramHarness program;
  for (const auto& r : kRuns) {
    SCOPED_TRACE(r.zone);
    SetMTime(archive, kOld);
    RunOptions options;
    options.Args = {ProgramForm(archive)};
    options.Env = {{"TZ", r.zone}};
    const RunResult run = program.Run(options);
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(testkit::LineAfter(run.Output, " nach ").substr(0, 19), r.shown) << run.Output;
    EXPECT_EQ(MTime(archive), kNoonUtc);
  }
}

// Info-ZIP's zip in Paris in winter: its DOS fields say 13:00, its extended
// timestamp 12:00 UTC.
TEST(ExactTime, InfoZipArchiveFromAnotherZoneIsReDatedToTheMoment) {
  if (std::system("zip -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "Info-ZIP zip is not installed";
  TempFolder tree;
  const fs::path member = tree.Write("noon.txt", "noon\n");
  SetMTime(member, kNoonUtc);
  const std::string command = "cd '" + tree.Path().string() + "' && TZ=CET-1 zip -q made.zip noon.txt";
  ASSERT_EQ(std::system(command.c_str()), 0);
  RunInEveryZone(tree.Path() / "made.zip");
}

// 7-Zip on Windows in Paris: the NTFS time beside the DOS fields.
TEST(ExactTime, NtfsTimeFromAnotherZoneIsReDatedToTheMoment) {
  TempFolder tree;
  testkit::ZipMember m("noon.txt", testkit::Packed(2026, 1, 15, 13, 0, 0), "noon\n");
  m.CentralExtra = testkit::NtfsField(testkit::FileTimeOf(kNoonUtc, 1234567));
  const testkit::Bytes zip = testkit::BuildZip({m});
  RunInEveryZone(tree.Write("made.zip", std::string(zip.begin(), zip.end())));
}

// RAR 5 keeps UTC moments: a FILETIME or Unix seconds in the time record,
// or Unix seconds in the header itself.
TEST(ExactTime, Rar5TimesAreReDatedToTheMoment) {
  using testkit::Rar5Builder;
  for (int kind = 0; kind < 3; ++kind) {
    SCOPED_TRACE(kind);
    Rar5Builder::File f;
    f.Name = "noon.txt";
    f.Data = "noon\n";
    if (kind == 0) {
      f.Record = Rar5Builder::TimeRecord::FileTime;
      f.RecordTime = Rar5Builder::FileTimeOf(kNoonUtc);
    } else if (kind == 1) {
      f.Record = Rar5Builder::TimeRecord::Unix;
      f.RecordTime = kNoonUtc;
    } else {
      f.HeaderTime = true;
      f.HeaderUnix = static_cast<uint32_t>(kNoonUtc);
    }
    Rar5Builder b;
    b.Signature().Main().Add(f).End();
    TempFolder tree;
    RunInEveryZone(tree.Write("made.rar", std::string(b.Bytes().begin(), b.Bytes().end())));
  }
}

}  // namespace
}  // namespace dv
