// Names in the clean-up file where cmd.exe runs it: a name that cmd.exe
// could read otherwise than it was meant goes by its 8.3 short name.
#include <cstdint>
#include <string>

#include "support/platform.h"
#include "support/win/host.h"

namespace dv {

namespace {
constexpr char kPlaceholder = '?';

// The short form of an existing host path as 850 text, in the form a user
// writes ("X:\..." or "\\server\..."); false when the host gives none.
bool ShortPathText(const std::string& hostPath, std::string& text) {
  if (hostPath.empty()) return false;
  const std::wstring path = host::ApiPath(hostPath);
  std::wstring shortPath(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    const DWORD n = GetShortPathNameW(path.c_str(), &shortPath[0], static_cast<DWORD>(shortPath.size()));
    if (n == 0) return false;
    if (n < shortPath.size()) {
      shortPath.resize(n);
      break;
    }
    shortPath.assign(n, L'\0');  // n is the size it needs, its end included
    if (attempt == 1) return false;
  }
  if (shortPath.compare(0, 8, L"\\\\?\\UNC\\") == 0) shortPath = L"\\\\" + shortPath.substr(8);
  else if (shortPath.compare(0, 4, L"\\\\?\\") == 0) shortPath = shortPath.substr(4);
  text = host::ProgramTextOf(shortPath);
  return !text.empty();
}
}  // namespace

bool CallLineNamesExactly(const std::string& hostFolder) {
  for (const char c : host::ToProgramText(hostFolder)) {
    if (c == kPlaceholder || c == '"' || static_cast<uint8_t>(c) < 0x20) return false;
  }
  return !hostFolder.empty();
}

bool CleanupRunByCmd() { return true; }

bool ShortPlaceOf(const DirEntry& entry, std::string& folder, std::string& name) {
  std::string text;
  if (!ShortPathText(entry.HostPath, text)) return false;
  const size_t cut = text.find_last_of('\\');
  if (cut == std::string::npos || cut + 1 >= text.size()) return false;
  folder = text.substr(0, cut + 1);
  name = text.substr(cut + 1);
  return true;
}

bool ShortFolderOf(const std::string& hostDir, std::string& folder) {
  if (!ShortPathText(hostDir, folder)) return false;
  if (folder.back() != '\\') folder += '\\';
  return true;
}

}  // namespace dv
