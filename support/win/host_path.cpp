// Program-form paths onto host paths, and host paths onto the absolute
// "\\?\" form that every file call gets.
#include <vector>

#include "support/platform.h"
#include "support/win/host.h"

namespace dv {

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }
bool IsLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// What the host makes of a relative or drive-relative path, by its own
// rules (current directory of each drive); empty when it cannot say.
std::wstring HostFullPath(const std::wstring& path) {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (n == 0) return std::wstring();
    if (n < buffer.size()) return std::wstring(buffer.data(), n);
    buffer.resize(n + 1);
  }
}

// "." and ".." taken out and separators made single, above a root that
// they cannot climb over ("X:\" or "\\server\share\").
std::wstring Normalised(const std::wstring& path, size_t rootSize) {
  std::wstring out = path.substr(0, rootSize);
  std::vector<size_t> starts;  // where each kept component begins in `out`
  size_t pos = rootSize;
  while (pos < path.size()) {
    while (pos < path.size() && IsSeparator(path[pos])) ++pos;
    size_t end = pos;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    if (end == pos) break;
    const std::wstring part = path.substr(pos, end - pos);
    pos = end;
    if (part == L".") continue;
    if (part == L"..") {
      if (!starts.empty()) {
        out.resize(starts.back());
        starts.pop_back();
      }
      continue;
    }
    if (!out.empty() && !IsSeparator(out.back())) out += L'\\';
    starts.push_back(out.size());
    out += part;
  }
  for (wchar_t& c : out) {
    if (c == L'/') c = L'\\';
  }
  return out;
}

// The size of the root of an absolute path ("X:\" or "\\server\share\"),
// 0 when the path is not absolute.
size_t RootSize(const std::wstring& p) {
  if (p.size() >= 3 && IsLetter(p[0]) && p[1] == L':' && IsSeparator(p[2])) return 3;
  if (p.size() >= 2 && IsSeparator(p[0]) && IsSeparator(p[1])) {
    size_t pos = 2, parts = 0;
    while (pos < p.size() && parts < 2) {
      while (pos < p.size() && !IsSeparator(p[pos])) ++pos;
      ++parts;
      if (pos < p.size()) ++pos;
    }
    return parts == 2 ? pos : 0;
  }
  return 0;
}

}  // namespace

std::wstring host::FullPath(const std::string& hostPath) {
  std::wstring wide = WideFromWtf8(hostPath);
  if (wide.compare(0, 4, L"\\\\?\\") == 0) {
    if (wide.compare(4, 4, L"UNC\\") == 0) return L"\\" + wide.substr(7);
    return wide.substr(4);
  }
  if (wide.compare(0, 4, L"\\\\.\\") == 0) return wide;
  if (wide.empty()) wide = L".";
  // Only what is not absolute yet goes through the host's resolution: it
  // would take a name like CON or NUL for a device, and cut trailing dots.
  if (RootSize(wide) == 0) {
    wide = HostFullPath(wide);
    if (wide.compare(0, 4, L"\\\\.\\") == 0 || RootSize(wide) == 0) return wide;
  }
  return Normalised(wide, RootSize(wide));
}

std::wstring host::ApiPath(const std::string& hostPath) {
  const std::wstring full = FullPath(hostPath);
  if (full.compare(0, 4, L"\\\\.\\") == 0 || RootSize(full) == 0) return full;
  if (full[0] == L'\\') return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::string AbsoluteHostPath(const std::string& hostPath) { return host::Wtf8FromWide(host::FullPath(hostPath)); }

std::string ResolvedHostPath(const DirEntry& entry) { return AbsoluteHostPath(entry.HostPath); }

std::string host::JoinHostPath(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir.back() == '\\' || dir.back() == '/' || dir.back() == ':') return dir + name;
  return dir + "\\" + name;
}

// The host does the case-insensitive look-up itself: the program form
// needs only its separators made the host's.
std::string HostPathOf(const std::string& programPath) {
  std::string hostPath = host::ToHostText(programPath);
  for (char& c : hostPath) {
    if (c == '/') c = '\\';
  }
  return hostPath;
}

}  // namespace dv
