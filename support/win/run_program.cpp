// Running another program directly (no shell) and waiting for it. It shares
// this console; while it runs, Ctrl-C is its business.
#include <vector>

#include "support/blank_words.h"
#include "support/platform.h"
#include "support/win/host.h"

namespace dv {

namespace {

// One word of a command line as the usual runtime reads it back.
std::wstring Quoted(const std::wstring& word) {
  if (!word.empty() && word.find_first_of(L" \t\"") == std::wstring::npos) return word;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (const wchar_t c : word) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

std::wstring Found(const std::wstring& name) {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = SearchPathW(nullptr, name.c_str(), L".exe", static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (n == 0) return std::wstring();
    if (n < buffer.size()) return std::wstring(buffer.data(), n);
    buffer.resize(n + 1);
  }
}

}  // namespace

int RunProgram(const std::string& program, const std::string& arguments) {
  FlushOutput();
  if (program.empty()) return ERROR_FILE_NOT_FOUND;
  // With a separator it is a path in program form; without one, PATH finds it.
  const bool hasSeparator = program.find_first_of("\\/:") != std::string::npos;
  const std::wstring file =
      hasSeparator ? host::FullPath(HostPathOf(program)) : Found(host::WideFromWtf8(host::ToHostText(program)));
  if (file.empty()) return ERROR_FILE_NOT_FOUND;

  std::vector<std::string> words;
  AppendBlankWords(arguments, words);
  std::wstring commandLine = Quoted(file);
  for (const std::string& w : words) commandLine += L" " + Quoted(host::WideFrom850(w));

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  host::IgnoreInterrupts(true);
  int error = 0;
  if (CreateProcessW(file.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                     &process)) {
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  } else {
    error = static_cast<int>(GetLastError());
  }
  host::IgnoreInterrupts(false);
  return error;
}

}  // namespace dv
