#pragma once
// Helpers for the archive tests: temporary folders reached in program form,
// real archives made by real tools, and the handler's run set up as a run
// with default options sets it up.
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
#include "testkit/files.h"

namespace dv::testing {

namespace fs = std::filesystem;

inline PackedDateTime Packed(unsigned y, unsigned mo, unsigned d, unsigned h = 0, unsigned mi = 0,
                             unsigned s = 0) {
  DateTimeParts p;
  p.Year = y;
  p.Month = mo;
  p.Day = d;
  p.Hour = h;
  p.Min = mi;
  p.Sec = s;
  return PackDateTime(p);
}

// The shared temporary folder, with the forms these tests need.
class TempDir {
 public:
  const fs::path& Host() const { return folder_.Path(); }
  std::string HostOf(const std::string& name) const { return (Host() / name).string(); }
  // The folder as the walk holds it: '\' separators, ending in '\'.
  std::string Program() const {
    std::string s = Host().string();
    for (char& c : s)
      if (c == '/') c = '\\';
    return s + "\\";
  }
  // The folder as the companion folder of a run.
  CompanionFiles Companions() const {
    CompanionFiles files;
    files.HostDir = Host().string() + "/";
    files.ProgramDir = Program();
    files.CleanupPath = files.ProgramDir + kCleanupFileName;
    files.WorkPath = files.ProgramDir + "ZIP_WORK";
    files.ListPath = files.ProgramDir + kIgnoreListName;
    return files;
  }

 private:
  testkit::TempFolder folder_;
};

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

inline std::string PythonString(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  return out + "'";
}

// One member of an archive made with Python's zipfile: the date is stored
// as given (local DOS fields), unchecked, so odd values can be written too.
struct ZipMember {
  std::string Name;
  unsigned Year, Month, Day, Hour, Min, Sec;
  bool IsDir = false;
};

inline bool MakePythonZip(const std::string& hostPath, const std::vector<ZipMember>& members) {
  std::string list;
  for (const ZipMember& m : members)
    list += "(" + PythonString(m.Name) + ",(" + std::to_string(m.Year) + "," +
            std::to_string(m.Month) + "," + std::to_string(m.Day) + "," + std::to_string(m.Hour) +
            "," + std::to_string(m.Min) + "," + std::to_string(m.Sec) + ")," +
            (m.IsDir ? "True" : "False") + "),";
  const std::string script =
      "import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
      "for name, when, isdir in [" + list + "]:\n"
      "    zi = zipfile.ZipInfo(name, when)\n"
      "    zi.external_attr = ((0o40755 << 16) | 0x10) if isdir else (0o644 << 16)\n"
      "    z.writestr(zi, b'' if isdir else ('data of ' + name).encode())\n"
      "z.close()\n";
  const std::string scriptPath = hostPath + ".py";
  WriteBytes(scriptPath, script);
  const bool ok = RunShell("python3 " + Quoted(scriptPath) + " " + Quoted(hostPath));
  fs::remove(scriptPath);
  return ok;
}

// The entry as the directory search delivers it.
inline DirEntry FindEntry(const TempDir& dir, const std::string& name) {
  DirSearch search;
  DirEntry entry;
  const int error = search.FirstIn(dir.Host().string(), name, 0x37, entry);
  search.End();
  EXPECT_EQ(error, 0) << name;
  return entry;
}

inline void SetDate(const std::string& hostPath, PackedDateTime when) {
  int error = 0;
  auto file = OpenByteFile(hostPath, OpenMode::ReadWrite, error);
  ASSERT_TRUE(file) << hostPath << " " << error;
  ASSERT_EQ(file->SetLastWrite(when), 0);
  file->Close();
}

// The handler's run as a run with default options sets it up (no clean-up
// file open yet), the window fixed so that dates in the tests do not depend
// on the day they run, and TZ fixed so that local times mean the same
// everywhere.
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
  }

  ArchiveRun run_;
  CleanupLog cleanup_;
  std::vector<std::string> ignore_;
  std::string out_;

 private:
  testkit::ScopedZone zone_{"Europe/Berlin"};
};

}  // namespace dv::testing
