// A stand-in for the command interpreter: writes the command line it was
// started with (UTF-8) to the file STAND_IN_LOG names, then whether the file
// behind /C could be opened for writing and for reading (the error numbers,
// 0 for success), each on a line of its own, and ends with 0.
#include <windows.h>

#include <string>

namespace {

std::string Utf8(const std::wstring& text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size > 0 ? size - 1 : 0), '\0');
  if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], size, nullptr, nullptr);
  return out;
}

// The error of an open with this access, every sharing granted.
DWORD OpenError(const std::wstring& file, DWORD access) {
  const HANDLE h = CreateFileW(file.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return GetLastError();
  CloseHandle(h);
  return 0;
}

}  // namespace

int main() {
  wchar_t log[MAX_PATH];
  if (GetEnvironmentVariableW(L"STAND_IN_LOG", log, MAX_PATH) == 0) return 1;
  const std::wstring line = GetCommandLineW();
  std::string text = Utf8(line);
  const size_t at = line.find(L" /C \"");
  if (at != std::wstring::npos && line.back() == L'"') {
    const std::wstring file = line.substr(at + 5, line.size() - at - 6);
    text += "\nwrite:" + std::to_string(OpenError(file, GENERIC_WRITE)) +
            "\nread:" + std::to_string(OpenError(file, GENERIC_READ));
  }
  const HANDLE h = CreateFileW(log, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(h);
  return 0;
}
