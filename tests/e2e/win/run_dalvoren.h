#pragma once
// Runs a program of the Windows build as a user's console would, for the
// tests that run the real dalvoren.exe.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace dv {

namespace fs = std::filesystem;

inline fs::path TestFolder() {
  wchar_t self[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  return fs::path(std::wstring(self, n)).parent_path();
}

struct Ran {
  DWORD Code = 0;
  std::string Output;
};

// Runs `program` with the command line `line` in `folder`, the variables
// given set (an empty value removes one), its output into a
// pipe. It gets a console of its own that shows no window, which the
// programs it starts share: without one, each of them would get a console
// (under wine a desktop process that holds the test's output open until
// every other wine program has ended).
inline Ran RunProgram(const fs::path& program, std::wstring line, const fs::path& folder,
                      const std::vector<std::pair<std::wstring, std::wstring>>& variables) {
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
                                      CREATE_NO_WINDOW, nullptr, folder.wstring().c_str(), &startup, &process);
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

inline fs::path DalvorenExe() { return TestFolder().parent_path() / "dalvoren.exe"; }

inline Ran RunDalvoren(const fs::path& folder, const std::wstring& arguments,
                       const std::vector<std::pair<std::wstring, std::wstring>>& variables) {
  return RunProgram(DalvorenExe(), L"\"" + DalvorenExe().wstring() + L"\" " + arguments, folder, variables);
}

}  // namespace dv
