// Running another program directly (no shell) and waiting for it. It shares
// this console; while it runs, Ctrl-C is its business.
#include <cwctype>
#include <vector>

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

// Always in quotes, whatever it holds.
std::wstring InQuotes(const std::wstring& word) {
  std::wstring out = Quoted(word);
  return out.front() == L'"' ? out : L"\"" + out + L"\"";
}

// cmd.exe reads what follows /C by its own rules: a first and a last quote
// are taken away, and then & ( ) ^ | < > outside quotes would split the
// command. So every word goes in quotes, and the whole once more.
bool IsCmd(const std::wstring& file) {
  const size_t cut = file.find_last_of(L"\\/");
  std::wstring name = file.substr(cut == std::wstring::npos ? 0 : cut + 1);
  for (wchar_t& c : name) c = static_cast<wchar_t>(towlower(c));
  return name == L"cmd.exe";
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

std::string HostCommandOf(const std::string& program) {
  // With a separator it is a path in program form; without one, PATH finds it.
  const bool hasSeparator = program.find_first_of("\\/:") != std::string::npos;
  if (hasSeparator) return HostPathOf(program);
  return host::Wtf8FromWide(Found(host::WideFromWtf8(host::ToHostText(program))));
}

int RunHostProgram(const std::string& hostFile, const std::vector<std::string>& arguments, int& status) {
  FlushOutput();
  status = 0;
  if (hostFile.empty()) return ERROR_FILE_NOT_FOUND;
  // A name without a folder is looked for as the host looks for programs.
  const bool bare = hostFile.find_first_of("\\/:") == std::string::npos;
  const std::wstring file = bare ? Found(host::WideFromWtf8(hostFile)) : host::FullPath(hostFile);
  if (file.empty()) return ERROR_FILE_NOT_FOUND;
  std::wstring commandLine = Quoted(file);
  size_t c = 0;  // where cmd.exe's /C stands, behind its other switches
  while (c < arguments.size() && arguments[c] != "/C" && arguments[c] != "/c") ++c;
  if (IsCmd(file) && c < arguments.size()) {
    for (size_t i = 0; i < c; ++i) commandLine += L" " + Quoted(host::WideFromWtf8(arguments[i]));
    std::wstring command;
    for (size_t i = c + 1; i < arguments.size(); ++i)
      command += (i > c + 1 ? L" " : L"") + InQuotes(host::WideFromWtf8(arguments[i]));
    commandLine += L" /C \"" + command + L"\"";
  } else {
    for (const std::string& w : arguments) commandLine += L" " + Quoted(host::WideFromWtf8(w));
  }

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  host::IgnoreInterrupts(true);
  int error = 0;
  if (CreateProcessW(file.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                     &process)) {
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    if (GetExitCodeProcess(process.hProcess, &code)) status = static_cast<int>(code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  } else {
    error = static_cast<int>(GetLastError());
  }
  host::IgnoreInterrupts(false);
  return error;
}

}  // namespace dv
