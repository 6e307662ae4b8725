// Names in the clean-up file where cmd.exe runs it: a placeholder for a
// character 850 lacks would be a wildcard there, so such a name goes by its
// 8.3 short name, and a companion folder that needs one is not written.
#include <cstdint>
#include <string>

#include "support/platform.h"
#include "support/win/host.h"

namespace dv {

namespace {
constexpr char kPlaceholder = '?';
}  // namespace

bool CallLineNamesExactly(const std::string& hostFolder) {
  for (const char c : host::ToProgramText(hostFolder)) {
    if (c == kPlaceholder || c == '"' || static_cast<uint8_t>(c) < 0x20) return false;
  }
  return !hostFolder.empty();
}

bool CleanupRunByCmd() { return true; }

bool ShortPlaceOf(const DirEntry& entry, std::string& folder, std::string& name) {
  if (entry.HostPath.empty()) return false;
  const std::wstring path = host::ApiPath(entry.HostPath);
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
  // Back to the form a user writes: "\\?\X:\..." as "X:\...", "\\?\UNC\s\..." as "\\s\...".
  if (shortPath.compare(0, 8, L"\\\\?\\UNC\\") == 0) shortPath = L"\\\\" + shortPath.substr(8);
  else if (shortPath.compare(0, 4, L"\\\\?\\") == 0) shortPath = shortPath.substr(4);
  const std::string text = host::ProgramTextOf(shortPath);
  const size_t cut = text.find_last_of('\\');
  if (cut == std::string::npos || cut + 1 >= text.size()) return false;
  folder = text.substr(0, cut + 1);
  name = text.substr(cut + 1);
  return true;
}

}  // namespace dv
