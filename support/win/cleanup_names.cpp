// Names in the clean-up file where cmd.exe runs it: a folder or name that
// cmd.exe could read otherwise than it was meant goes by its 8.3 short name.
#include <cstdint>
#include <string>
#include <vector>

#include "support/codepage.h"
#include "support/platform.h"
#include "support/win/host.h"

namespace dv {

namespace {

// "\\?\X:\..." as "X:\...", "\\?\UNC\s\..." as "\\s\...": the form a user writes.
std::wstring UserForm(std::wstring path) {
  if (path.compare(0, 8, L"\\\\?\\UNC\\") == 0) return L"\\\\" + path.substr(8);
  if (path.compare(0, 4, L"\\\\?\\") == 0) return path.substr(4);
  return path;
}

std::vector<std::string> Components(const std::string& text) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (size_t at; (at = text.find('\\', from)) != std::string::npos; from = at + 1)
    parts.push_back(text.substr(from, at - from));
  parts.push_back(text.substr(from));
  return parts;
}

// An existing host path, absolute, as 850 text in the form a user writes,
// each component that cmd.exe could misread in its 8.3 form and every other
// as it is; false when the host gives no short form.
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
  const std::string shortText = host::ProgramTextOf(UserForm(shortPath));
  if (shortText.empty()) return false;
  // Long names where they are safe keep the line readable and ZIP_WORK's
  // view of the folders the user's own. The two forms name the same
  // components, one for one; where they do not seem to, the short one.
  const std::vector<std::string> longParts = Components(host::ProgramTextOf(UserForm(path)));
  const std::vector<std::string> shortParts = Components(shortText);
  if (longParts.size() != shortParts.size()) {
    text = shortText;
    return true;
  }
  text.clear();
  for (size_t i = 0; i < longParts.size(); ++i) {
    if (i > 0) text += '\\';
    text += CmdCouldMisread(longParts[i]) ? shortParts[i] : longParts[i];
  }
  return true;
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
