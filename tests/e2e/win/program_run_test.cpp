// The real dalvoren.exe on Windows: a tree far deeper than the old path
// limit is walked and re-dated, /X hands the clean-up file to COMSPEC as one
// word, whatever the companion folder's name holds, and without COMSPEC the
// start fails and is named.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/win/run_dalvoren.h"
#include "testkit/files.h"
#include "testkit/zip_builder.h"

namespace dv {
namespace {

namespace fs = std::filesystem;

// A tree with one suspect: an archive without a file.
void OneSuspect(const testkit::TempFolder& t) {
  const testkit::Bytes zip = testkit::BuildZip({});
  t.Write("tree/EMPTY.ZIP", std::string(zip.begin(), zip.end()));
}

int64_t WriteTimeOf(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  const uint64_t ticks = (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                         data.ftLastWriteTime.dwLowDateTime;
  return static_cast<int64_t>(ticks / 10000000) - 11644473600LL;
}

TEST(WindowsRun, ATreeBeyondThePathLimitIsReDatedToTheBottom) {
  testkit::TempFolder t;
  constexpr int kDepth = 60;  // names of 9 characters: about 600 in all
  std::wstring path = L"\\\\?\\" + fs::absolute(t.Path()).wstring() + L"\\tree";
  ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr));
  for (int level = 0; level < kDepth; ++level) {
    path += L"\\level-abc";
    ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr)) << level;
  }
  const testkit::Bytes zip = testkit::BuildZip({testkit::ZipMember("a.txt", testkit::Packed(2022, 1, 2, 3, 4, 6), "x")});
  const std::wstring archive = path + L"\\BOTTOM.ZIP";
  const HANDLE h = CreateFileW(archive.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(h, zip.data(), static_cast<DWORD>(zip.size()), &written, nullptr);
  CloseHandle(h);
  const Ran run = RunDalvoren(t.Path() / "tree", L". /S", {{L"DALVOREN_HOME", t.Path().wstring()}});
  EXPECT_EQ(run.Code, 0u);
  EXPECT_NE(run.Output.find("\\BOTTOM.ZIP\r\n von "), std::string::npos) << run.Output;
  EXPECT_EQ(WriteTimeOf(archive), 1641092646) << "02.01.2022-03:04:06 in UTC";
  // Removed from the bottom up: the runtime's removal stops at the old limit.
  DeleteFileW(archive.c_str());
  for (int level = 0; level < kDepth; ++level) {
    EXPECT_TRUE(RemoveDirectoryW(path.c_str())) << level;
    path.resize(path.find_last_of(L'\\'));
  }
}

TEST(WindowsRun, ExecuteHandsTheCleanupFileToComspecAsOneWord) {
  testkit::TempFolder t;
  OneSuspect(t);
  const fs::path home = t.MakeDir("home a&b \xC3\xA4");
  const fs::path log = t.Path() / "interpreter.log";
  const Ran run = RunDalvoren(t.Path() / "tree", L". /S /LO /X",
                              {{L"COMSPEC", (TestFolder() / "stand_in_interpreter.exe").wstring()},
                               {L"DALVOREN_HOME", home.wstring()},
                               {L"STAND_IN_LOG", log.wstring()}});
  EXPECT_EQ(run.Code, 0u);
  EXPECT_NE(run.Output.find("Anzahl \"suspekter\" Dateien : 1\r\n"), std::string::npos) << run.Output;
  EXPECT_EQ(run.Output.find("Fehler Execute"), std::string::npos) << run.Output;
  // The interpreter's own name, then no AutoRun, no delayed expansion, /C
  // and the file's path in quotes; while it runs, the file may be read but
  // not written.
  const std::string seen = testkit::ReadText(log);
  const std::string line = seen.substr(0, seen.find('\n'));
  const size_t at = line.find(" /D /V:OFF /C \"");
  ASSERT_NE(at, std::string::npos) << line;
  ASSERT_EQ(line.back(), '"') << line;
  const std::string file = line.substr(at + 15, line.size() - at - 16);
  EXPECT_TRUE(fs::equivalent(fs::u8path(file), home / "ZIP_CLN.CMD")) << line;
  EXPECT_EQ(seen.substr(line.size()), "\nwrite:32\nread:0") << "a sharing violation for a writer";
}

TEST(WindowsRun, WithoutComspecTheStartFailsAndIsNamed) {
  testkit::TempFolder t;
  OneSuspect(t);
  const fs::path home = t.MakeDir("home");
  // An empty value made as such: from L"" the link-time optimiser warns of
  // a read past the literal that never happens.
  const Ran run =
      RunDalvoren(t.Path() / "tree", L". /S /LO /X", {{L"COMSPEC", std::wstring()}, {L"DALVOREN_HOME", home.wstring()}});
  EXPECT_EQ(run.Code, 1u) << "an interpreter that could not start is a failure";
  EXPECT_NE(run.Output.find("Fehler Execute : 2\r\n"), std::string::npos) << run.Output;
}

// A file whose data is not on the machine (a cloud placeholder, a file
// moved offline) is named with the project's own number and not read; the
// walk goes on to the next archive.
TEST(WindowsRun, AFileWhoseDataIsElsewhereIsNamedAndNotRead) {
  testkit::TempFolder t;
  const testkit::Bytes zip = testkit::BuildZip({testkit::ZipMember("a.txt", testkit::Packed(2022, 1, 2, 3, 4, 6), "x")});
  const fs::path away = t.Write("tree/AWAY.ZIP", std::string(zip.begin(), zip.end()));
  const fs::path here = t.Write("tree/HERE.ZIP", std::string(zip.begin(), zip.end()));
  if (!SetFileAttributesW(away.wstring().c_str(), FILE_ATTRIBUTE_OFFLINE) ||
      (GetFileAttributesW(away.wstring().c_str()) & FILE_ATTRIBUTE_OFFLINE) == 0)
    GTEST_SKIP() << "this file system keeps no offline attribute";
  const Ran run = RunDalvoren(t.Path() / "tree", L". /S", {{L"DALVOREN_HOME", t.Path().wstring()}});
  SetFileAttributesW(away.wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_NE(run.Output.find(".\\AWAY.ZIP   Error Open (IO : 536870917)\r\n"), std::string::npos) << run.Output;
  EXPECT_NE(run.Output.find(".\\HERE.ZIP\r\n von "), std::string::npos) << "the walk went on\n" << run.Output;
  EXPECT_NE(WriteTimeOf(away.wstring()), 1641092646) << "not re-dated";
  EXPECT_EQ(WriteTimeOf(here.wstring()), 1641092646);
  EXPECT_EQ(run.Code, 1u);
}

}  // namespace
}  // namespace dv
