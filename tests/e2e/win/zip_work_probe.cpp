// A ZIP_WORK.EXE that reads its arguments the usual way (the runtime's
// argv): moves the archive that %2%3 names into the folder "q" beside
// itself, as "<n>.zip" for the n-th call, so that a test can tell by the
// file's identity which file it was handed. A name it cannot move it notes
// in q\failed.log; it ends with 0.
#include <windows.h>

#include <string>

int main(int argc, char** argv) {
  wchar_t self[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring q(self, n);
  q = q.substr(0, q.find_last_of(L'\\') + 1) + L"q\\";
  CreateDirectoryW(q.c_str(), nullptr);
  int count = 1;
  while (GetFileAttributesW((q + std::to_wstring(count) + L".zip").c_str()) != INVALID_FILE_ATTRIBUTES) ++count;
  if (argc != 4) return 2;
  // The lines hand on plain ASCII: the runtime's reading loses nothing.
  const std::string path = std::string(argv[2]) + argv[3];
  std::wstring wide(path.begin(), path.end());
  wchar_t full[32768];
  const DWORD size = GetFullPathNameW(wide.c_str(), 32768, full, nullptr);
  const std::wstring from = L"\\\\?\\" + std::wstring(full, size);
  if (size == 0 || !MoveFileExW(from.c_str(), (q + std::to_wstring(count) + L".zip").c_str(), 0)) {
    const HANDLE h = CreateFileW((q + L"failed.log").c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
    DWORD written = 0;
    const std::string line = path + "\r\n";
    WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(h);
  }
  return 0;
}
