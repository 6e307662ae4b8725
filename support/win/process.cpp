// The process: start and end, arguments, environment, memory figure and the
// current directory of a drive.
#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include <cstdlib>
#include <cwchar>
#include <vector>

#include "support/console_sink.h"
#include "support/platform.h"
#include "support/win/host.h"

namespace dv {

namespace {

std::vector<std::string> arguments;
std::vector<HostWord> hostArguments;

}  // namespace

void StartPlatform(int, char**) {
  // A drive without a medium answers with an error, not with a dialog box.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  host::StartOutput();
  host::StartKeyboard();
  // The wide command line, not argv: the runtime's argv holds only what the
  // ANSI code page can say. Its words as every Windows program splits them,
  // so that "C:\Meine Archive" is one start path.
  arguments.clear();
  hostArguments.clear();
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (words == nullptr) return;
  for (int i = 1; i < count; ++i) {
    const size_t first = arguments.size();
    // No Windows name holds a '"': one in a word was the closing quote of
    // a folder typed with its '\' ("C:\Meine Archive\" /S), which the split
    // took for a quote character and so ran on to the end of the line. The
    // folder gets its '\' back, and what followed is split at blanks again.
    const std::wstring word = words[i];
    const size_t quote = word.find(L'"');
    if (quote == std::wstring::npos) {
      arguments.push_back(host::ProgramTextOf(word));
    } else {
      arguments.push_back(host::ProgramTextOf(word.substr(0, quote) + L"\\"));
      std::wstring rest;
      for (const wchar_t c : word.substr(quote + 1)) {
        if (c != L' ' && c != L'\t' && c != L'"') {
          rest += c;
          continue;
        }
        if (!rest.empty()) arguments.push_back(host::ProgramTextOf(rest));
        rest.clear();
      }
      if (!rest.empty()) arguments.push_back(host::ProgramTextOf(rest));
    }
    // The words as given, for what names a file byte for byte (a journal).
    hostArguments.push_back({host::Wtf8FromWide(words[i], wcslen(words[i])), first, arguments.size() - first});
  }
  LocalFree(words);
}

void StartPlatformWithoutKeyboard() {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  host::StartOutput();
}

void EndProcess(int exitCode) {
  FlushOutput();
  std::exit(exitCode);
}

const std::vector<std::string>& Arguments() { return arguments; }

const std::vector<HostWord>& HostArguments() { return hostArguments; }

bool ArgumentsAreShellWords() { return false; }

// The host's environment names are not case-sensitive: "ComSpec" is COMSPEC.
std::string GetEnv(const std::string& name) {
  const std::wstring wideName = host::WideFrom850(name);
  std::vector<wchar_t> value(256);
  for (;;) {
    SetLastError(0);
    const DWORD n = GetEnvironmentVariableW(wideName.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) return std::string();
    if (n < value.size()) return host::ProgramTextOf(std::wstring(value.data(), n));
    value.resize(n);
  }
}

int64_t FreeMemory() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return INT64_MAX;  // the host cannot tell: assume plenty
  return status.ullAvailPhys > static_cast<DWORDLONG>(INT64_MAX) ? INT64_MAX
                                                                 : static_cast<int64_t>(status.ullAvailPhys);
}

std::string CurrentDirOfDrive(int drive) {
  const wchar_t letter = static_cast<wchar_t>(L'A' + drive - 1);
  std::string root(1, static_cast<char>('A' + drive - 1));
  root += ":\\";
  const wchar_t relative[] = {letter, L':', 0};
  std::vector<wchar_t> buffer(MAX_PATH);
  DWORD n = 0;
  for (;;) {
    n = GetFullPathNameW(relative, static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (n == 0) return root;
    if (n < buffer.size()) break;
    buffer.resize(n + 1);
  }
  std::string path = host::ProgramTextOf(std::wstring(buffer.data(), n));
  if (path.size() < 3 || path[1] != ':') return root;  // a drive that is no drive letter's
  path[0] = root[0];
  if (path.size() > 3 && path.back() == '\\') path.pop_back();
  return path;
}

}  // namespace dv
