// The program's own folder and other host paths kept in host terms.
#include <vector>

#include "support/platform.h"
#include "support/win/host.h"

namespace dv {

namespace {

std::string WithSeparator(std::string path) {
  if (path.empty() || (path.back() != '\\' && path.back() != '/')) path += '\\';
  return path;
}

// A path as the user would type it: without the "\\?\" of the API form.
std::wstring WithoutApiPrefix(const std::wstring& path) {
  if (path.compare(0, 8, L"\\\\?\\UNC\\") == 0) return L"\\" + path.substr(7);
  if (path.compare(0, 4, L"\\\\?\\") == 0) return path.substr(4);
  return path;
}

}  // namespace

std::string ProgramFolder() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return ".\\";
    if (n < buffer.size()) {
      const std::wstring path(buffer.data(), n);
      return host::Wtf8FromWide(path.substr(0, path.find_last_of(L'\\') + 1));
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::string RealFolder(const std::string& hostPath) {
  if (hostPath.empty()) return ".\\";
  const HANDLE h = CreateFileW(host::ApiPath(hostPath).c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    std::vector<wchar_t> buffer(MAX_PATH);
    DWORD n = 0;
    for (;;) {
      n = GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
      if (n < buffer.size()) break;
      buffer.resize(n + 1);
    }
    CloseHandle(h);
    if (n != 0) return WithSeparator(host::Wtf8FromWide(WithoutApiPrefix(std::wstring(buffer.data(), n))));
  }
  return WithSeparator(host::Wtf8FromWide(host::FullPath(hostPath)));
}

std::string ProgramFormOf(const std::string& hostPath) {
  std::string text = host::ToProgramText(hostPath);
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  return text;
}

// The host's environment names are not case-sensitive.
std::string GetHostEnv(const std::string& name) {
  const std::wstring wideName = host::WideFromWtf8(name);
  std::vector<wchar_t> value(256);
  for (;;) {
    const DWORD n = GetEnvironmentVariableW(wideName.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) return std::string();
    if (n < value.size()) return host::Wtf8FromWide(value.data(), n);
    value.resize(n);
  }
}

// The host finds an existing entry whatever the case: the name needs only
// converting.
std::string HostPathIn(const std::string& hostDir, const std::string& name) {
  return host::JoinHostPath(hostDir, host::ToHostText(name));
}

// The companion files stay beside the program, as they always did.
std::string UserConfigFolder(const std::string&) { return std::string(); }

// Asked only for a user's own folder, which this host has not: its access
// lists are not read.
bool MayCreateFilesIn(const std::string&) { return true; }

int MakeOwnFolder(const std::string& hostDir) {
  if (CreateDirectoryW(host::ApiPath(hostDir).c_str(), nullptr)) return 0;
  const DWORD error = GetLastError();
  return error == ERROR_ALREADY_EXISTS ? 0 : static_cast<int>(error);
}

}  // namespace dv
