// The Windows process: the wide command line split as the original one was,
// no console meaning every answer is 'N', output to a pipe as UTF-8 with
// CR LF, the environment without regard to case, programs started with
// their exit status, and the clean-up file locked by its sharing mode.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/platform.h"
#include "testkit/files.h"

namespace dv {
namespace {

constexpr char kChildVariable[] = "DALVOREN_WIN_CHILD";

// Runs this test program again as `WinProcessChild.Run` with the extra
// command-line text, detached from any console, its standard output into a
// pipe; gives its exit code and what it wrote.
DWORD RunChild(const std::wstring& extra, std::string& out) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring line = L"\"" + std::wstring(self) + L"\" --gtest_filter=WinProcessChild.Run " + extra;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read = nullptr, write = nullptr;
  if (!CreatePipe(&read, &write, &inherit, 0)) return 1000;
  SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = write;
  startup.hStdError = write;
  startup.hStdInput = INVALID_HANDLE_VALUE;
  PROCESS_INFORMATION process{};
  testkit::SetEnvironment(kChildVariable, "1");
  const BOOL started = CreateProcessW(self, &line[0], nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr, nullptr,
                                      &startup, &process);
  testkit::SetEnvironment(kChildVariable, "");
  CloseHandle(write);
  if (!started) {
    CloseHandle(read);
    return 1001;
  }
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(read, buffer, sizeof buffer, &n, nullptr) && n > 0) out.append(buffer, n);
  CloseHandle(read);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return code;
}

TEST(WinProcessChild, Run) {
  const char* child = std::getenv(kChildVariable);
  if (child == nullptr || *child == '\0') GTEST_SKIP() << "runs only as the copy started by WinProcess";
  StartPlatform(0, nullptr);
  const std::vector<std::string>& words = Arguments();
  const std::vector<std::string> tail(words.begin() + (words.empty() ? 0 : 1), words.end());
  // The words as CommandLineToArgvW splits them; a quote behind a '\\'
  // closes its word, and what follows is split at blanks.
  const bool argumentsOk =
      tail == std::vector<std::string>{"/S/A", "a b", "M\x81ller\\X", "?", "C:\\Meine Archive\\", "/S", "/LO"};
  const bool keysOk = !KeyPressed() && ReadKey() == 'N' && ReadKey() == 'N';
  Write("M\x81ller ");
  WriteLine("\x84");
  EndProcess((argumentsOk ? 0 : 1) | (keysOk ? 0 : 2));
}

TEST(WinProcess, WithoutAConsoleAnswersAreNAndOutputIsUtf8) {
  std::string out;
  // U+65E5 has no 850 form: the placeholder.
  const DWORD code = RunChild(L"/S/A \"a b\" M\u00fcller\\X \u65e5 \"C:\\Meine Archive\\\" /S /LO", out);
  EXPECT_EQ(code & 1, 0u) << "arguments";
  EXPECT_EQ(code & 2, 0u) << "keys";
  EXPECT_LT(code, 4u) << out;
  EXPECT_NE(out.find("M\xC3\xBCller \xC3\xA4\r\n"), std::string::npos) << out;
}

TEST(WinProcess, EnvironmentWithoutRegardToCase) {
  testkit::SetEnvironment("DalvorenSomeName", "value");
  EXPECT_EQ(GetEnv("DALVORENSOMENAME"), "value");
  EXPECT_EQ(GetHostEnv("dalvorensomename"), "value");
  testkit::SetEnvironment("DalvorenSomeName", "");
  EXPECT_EQ(GetEnv("DALVORENSOMENAME"), "");
}

// cmd.exe gets a file whose path holds a blank and '&' whole, and the exit
// status comes back.
TEST(WinProcess, CmdRunsAFileWithBlanksAndAmpersandInItsPath) {
  const std::string cmd = HostCommandOf(GetEnv("COMSPEC"));
  ASSERT_FALSE(cmd.empty());
  testkit::TempFolder t;
  const std::filesystem::path script = t.Write("a b&c\\run me.cmd", "@ECHO OFF\r\nECHO ran>\"%~dp0ran.txt\"\r\nEXIT /B 3\r\n");
  int status = -1;
  ASSERT_EQ(RunHostProgram(cmd, {"/C", script.u8string()}, status), 0);
  EXPECT_EQ(status, 3);
  EXPECT_EQ(testkit::ReadText(script.parent_path() / "ran.txt"), "ran\r\n");
  EXPECT_EQ(RunHostProgram(t.Path().u8string() + "\\missing.exe", {}, status), ERROR_FILE_NOT_FOUND);
}

// While a run writes the clean-up file, another may read it (cmd.exe runs it
// so) but not open it for writing, and no one waits.
TEST(WinCommandFile, LockedBySharingWhileOpenForWriting) {
  testkit::TempFolder t;
  const std::string path = t.Path().u8string() + "\\ZIP_CLN.CMD";
  int error = 0;
  auto writer = OpenCommandFile(path, CommandFileOpen::Overwrite, error);
  ASSERT_TRUE(writer) << error;
  EXPECT_EQ(OpenCommandFile(path, CommandFileOpen::Append, error), nullptr);
  EXPECT_EQ(error, ERROR_SHARING_VIOLATION);
  EXPECT_EQ(OpenCommandFile(path, CommandFileOpen::Overwrite, error), nullptr);
  EXPECT_EQ(error, ERROR_SHARING_VIOLATION);
  EXPECT_NE(OpenCommandFile(path, CommandFileOpen::Read, error), nullptr) << error;
  writer->Close();
  writer.reset();
  EXPECT_NE(OpenCommandFile(path, CommandFileOpen::Append, error), nullptr) << error;
}

}  // namespace
}  // namespace dv
