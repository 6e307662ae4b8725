#pragma once
// Helpers for the archive tests: temporary folders in program form,
// archives made by the builders or by real tools, and the handler's run set
// up as a run with default options sets it up.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "archive/cleanup_file.h"
#include "archive/companion_files.h"
#include "archive/process_archive.h"
#include "support/packed_date.h"
#include "support/platform.h"
#include "testkit/dates.h"
#include "testkit/files.h"
#include "testkit/zip_builder.h"

namespace dv::testing {

namespace fs = std::filesystem;

using testkit::Packed;

using testkit::TempFolder;

// The folder as the walk holds it: '\' separators, ending in '\'.
inline std::string ProgramFolder(const TempFolder& dir) { return testkit::Backslashed(dir.Path().string()) + "\\"; }

// The folder as the companion folder of a run.
inline CompanionFiles CompanionsOf(const TempFolder& dir) {
  CompanionFiles files;
  files.HostDir = dir.Path().string() + "/";
  files.ProgramDir = ProgramFolder(dir);
  files.CleanupPath = files.ProgramDir + kCleanupFileName;
  files.WorkPath = files.ProgramDir + "ZIP_WORK";
  files.ListPath = files.ProgramDir + kIgnoreListName;
  return files;
}

using testkit::ReadBytes;
using testkit::ReadText;

inline void WriteBytes(const std::string& hostPath, const std::string& bytes) {
  std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline bool RunShell(const std::string& command) { return std::system(command.c_str()) == 0; }
inline bool HaveTool(const std::string& name) {
  return RunShell("command -v " + name + " >/dev/null 2>&1");
}
inline std::string Quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The archive the ZIP builder makes of the members, written to the file. A
// file member without data gets a few bytes naming it, so that members
// differ as real ones do.
inline bool MakeZip(const std::string& hostPath, std::vector<testkit::ZipMember> members) {
  for (testkit::ZipMember& m : members)
    if (m.Data.empty() && (m.ExternalAttr & 0x10) == 0) m.Data = "data of " + m.Name;
  const testkit::Bytes bytes = testkit::BuildZip(members);
  std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// The entry as the directory search delivers it.
inline DirEntry FindEntry(const TempFolder& dir, const std::string& name) {
  DirSearch search;
  DirEntry entry;
  const int error = search.FirstIn(dir.Path().string(), name, 0x37, entry);
  search.End();
  EXPECT_EQ(error, 0) << name;
  return entry;
}

// Opened for reading only: the owner may set the date of a file it cannot
// write, and a test of a read-only archive is run by users other than root.
inline void SetDate(const std::string& hostPath, PackedDateTime when) {
  int error = 0;
  auto file = OpenByteFile(hostPath, OpenMode::Read, error);
  ASSERT_TRUE(file) << hostPath << " " << error;
  ASSERT_EQ(file->SetLastWrite(when), 0);
  file->Close();
}

// The handler's run as a run with default options sets it up (no clean-up
// file open yet), and the window fixed so that dates in the tests do not
// depend on the day they run. The zone is the one CTest starts the test in:
// a fixture named *InBerlin* runs in Europe/Berlin.
class ArchiveStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    run_.Rules.Window.Upper = Packed(2024, 6, 1, 12, 0, 0);
    run_.Rules.IgnoreList = &ignore_;
    run_.Cleanup = &cleanup_;
    cleanup_.WorkPath = "D:\\TOOLS\\ZIP_WORK";
    CaptureOutput(&out_);
  }
  void TearDown() override {
    CaptureOutput(nullptr);
    CloseCleanupFile(cleanup_);
    cleanup_.File.reset();  // the run's end: the temporary folder may go
  }

  ArchiveRun run_;
  CleanupLog cleanup_;
  std::vector<std::string> ignore_;
  std::string out_;
};

}  // namespace dv::testing
