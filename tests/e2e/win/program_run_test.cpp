// The real dalvoren.exe on Windows: /X hands the clean-up file to COMSPEC
// as one word, whatever the companion folder's name holds, and without
// COMSPEC the start fails and is named.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testkit/files.h"
#include "testkit/zip_builder.h"

namespace dv {
namespace {

namespace fs = std::filesystem;

fs::path TestFolder() {
  wchar_t self[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  return fs::path(std::wstring(self, n)).parent_path();
}

struct Ran {
  DWORD Code = 0;
  std::string Output;
};

// Runs dalvoren.exe (beside the test folder) in `folder` with `arguments`,
// the variables given set (an empty value removes one), detached from any
// console, its output into a pipe.
Ran RunDalvoren(const fs::path& folder, const std::wstring& arguments,
                const std::vector<std::pair<std::wstring, std::wstring>>& variables) {
  const fs::path program = TestFolder().parent_path() / "dalvoren.exe";
  std::wstring line = L"\"" + program.wstring() + L"\" " + arguments;
  std::vector<std::pair<std::wstring, std::wstring>> saved;
  for (const auto& v : variables) {
    wchar_t old[32768];
    const DWORD n = GetEnvironmentVariableW(v.first.c_str(), old, 32768);
    saved.emplace_back(v.first, n == 0 ? std::wstring() : std::wstring(old, n));
    SetEnvironmentVariableW(v.first.c_str(), v.second.empty() ? nullptr : v.second.c_str());
  }
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read = nullptr, write = nullptr;
  Ran run;
  if (!CreatePipe(&read, &write, &inherit, 0)) return run;
  SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = write;
  startup.hStdError = write;
  startup.hStdInput = INVALID_HANDLE_VALUE;
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(program.wstring().c_str(), &line[0], nullptr, nullptr, TRUE,
                                      DETACHED_PROCESS, nullptr, folder.wstring().c_str(), &startup, &process);
  for (const auto& v : saved) SetEnvironmentVariableW(v.first.c_str(), v.second.empty() ? nullptr : v.second.c_str());
  CloseHandle(write);
  EXPECT_TRUE(started) << GetLastError();
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(read, buffer, sizeof buffer, &n, nullptr) && n > 0) run.Output.append(buffer, n);
  CloseHandle(read);
  if (started) {
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &run.Code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  return run;
}

// A tree with one suspect: an archive without a file.
void OneSuspect(const testkit::TempFolder& t) {
  const testkit::Bytes zip = testkit::BuildZip({});
  t.Write("tree/EMPTY.ZIP", std::string(zip.begin(), zip.end()));
}

TEST(WindowsRun, ExecuteHandsTheCleanupFileToComspecAsOneWord) {
  testkit::TempFolder t;
  OneSuspect(t);
  const fs::path home = t.MakeDir("home a&b \xC3\xA4");
  const fs::path log = t.Path() / "comspec.log";
  const Ran run = RunDalvoren(t.Path() / "tree", L". /S /LO /X",
                              {{L"COMSPEC", (TestFolder() / "fake_comspec.exe").wstring()},
                               {L"DALVOREN_HOME", home.wstring()},
                               {L"FAKE_COMSPEC_LOG", log.wstring()}});
  EXPECT_EQ(run.Code, 0u);
  EXPECT_NE(run.Output.find("Anzahl \"suspekter\" Dateien : 1\r\n"), std::string::npos) << run.Output;
  EXPECT_EQ(run.Output.find("Fehler Execute"), std::string::npos) << run.Output;
  // The interpreter's own name, then /C and the file's path in quotes.
  const std::string line = testkit::ReadText(log);
  const size_t at = line.find(" /C \"");
  ASSERT_NE(at, std::string::npos) << line;
  ASSERT_EQ(line.back(), '"') << line;
  const std::string file = line.substr(at + 5, line.size() - at - 6);
  EXPECT_TRUE(fs::equivalent(fs::u8path(file), home / "ZIP_CLN.CMD")) << line;
}

TEST(WindowsRun, WithoutComspecTheStartFailsAndIsNamed) {
  testkit::TempFolder t;
  OneSuspect(t);
  const fs::path home = t.MakeDir("home");
  const Ran run = RunDalvoren(t.Path() / "tree", L". /S /LO /X", {{L"COMSPEC", L""}, {L"DALVOREN_HOME", home.wstring()}});
  EXPECT_EQ(run.Code, 0u);
  EXPECT_NE(run.Output.find("Fehler Execute : 2\r\n"), std::string::npos) << run.Output;
}

}  // namespace
}  // namespace dv
