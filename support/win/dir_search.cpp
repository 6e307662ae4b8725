// Directory search: one directory read once with FindFirstFileExW, the
// matching entries kept as a sorted listing and handed out one by one.
#include "support/dir_listing.h"
#include "support/platform.h"
#include "support/wildcard.h"
#include "support/win/host.h"

namespace dv {

struct DirSearch::Listing : DirListing {};

namespace {

constexpr int kNothing = ERROR_FILE_NOT_FOUND;

int32_t SizeOf(DWORD high, DWORD low) {
  const uint64_t size = (static_cast<uint64_t>(high) << 32) | low;
  return size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
}

bool IsDots(const wchar_t* name) {
  return name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0));
}

std::wstring InFolder(const std::string& hostDir) {
  std::wstring path = host::ApiPath(hostDir);
  if (!path.empty() && path.back() != L'\\') path += L'\\';
  return path;
}

// The entry a search names: found as the host finds it (without regard to
// case, by its short name too), a link followed to what it names.
int FindNamed(DirListing& l, const std::string& hostDir, const std::string& namePattern) {
  const std::wstring folder = InFolder(hostDir);
  const std::wstring path = folder + host::WideFromWtf8(host::ToHostText(namePattern));
  WIN32_FIND_DATAW found{};
  const HANDLE h = FindFirstFileExW(path.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
  FindClose(h);
  DWORD attributes = found.dwFileAttributes;
  FILETIME written = found.ftLastWriteTime;
  int32_t size = SizeOf(found.nFileSizeHigh, found.nFileSizeLow);
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    const std::wstring target = folder + found.cFileName;
    const HANDLE t = CreateFileW(target.c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = t != INVALID_HANDLE_VALUE && GetFileInformationByHandle(t, &info);
    if (t != INVALID_HANDLE_VALUE) CloseHandle(t);
    if (!ok) return kNothing;  // a link to nothing
    attributes = info.dwFileAttributes;
    written = info.ftLastWriteTime;
    size = SizeOf(info.nFileSizeHigh, info.nFileSizeLow);
  }
  std::string name;
  host::ProgramTextInto(found.cFileName, wcslen(found.cFileName), name);
  l.Add(host::Wtf8FromWide(found.cFileName, wcslen(found.cFileName)).c_str(), name, host::AttrOf(attributes),
        host::PackedFromFileTime(written), (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : size);
  return 0;
}

int ReadFolder(DirListing& l, const std::string& hostDir, const std::string& namePattern, uint16_t mask) {
  const std::wstring pattern = InFolder(hostDir) + L"*";
  WIN32_FIND_DATAW found{};
  const HANDLE h = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                    FIND_FIRST_EX_LARGE_FETCH);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? 0 : static_cast<int>(error);  // an empty root
  }
  std::string name;
  do {
    if (IsDots(found.cFileName)) continue;
    const DWORD attributes = found.dwFileAttributes;
    if ((mask & kMustBeDirectory) && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
    // Links and junctions are never delivered: one to a folder could form
    // a loop, and one to a file would be dated and measured as the link.
    if (host::IsLinkTag(attributes, found.dwReserved0)) continue;
    if (attributes & FILE_ATTRIBUTE_DEVICE) continue;
    const size_t size = wcslen(found.cFileName);
    host::ProgramTextInto(found.cFileName, size, name);
    if (!MatchesWildcard(namePattern, name)) continue;
    l.Add(host::Wtf8FromWide(found.cFileName, size).c_str(), name, host::AttrOf(attributes),
          host::PackedFromFileTime(found.ftLastWriteTime),
          (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : SizeOf(found.nFileSizeHigh, found.nFileSizeLow));
  } while (FindNextFileW(h, &found));
  FindClose(h);
  return 0;
}

}  // namespace

DirSearch::DirSearch() = default;
DirSearch::~DirSearch() = default;

int DirSearch::First(const std::string& pattern, uint16_t mask, DirEntry& entry) {
  std::string dirPart, namePart;
  SplitSearchPattern(pattern, dirPart, namePart);
  return FirstIn(HostPathOf(dirPart), namePart, mask, entry);
}

int DirSearch::FirstIn(const std::string& hostDir, const std::string& namePattern, uint16_t mask,
                       DirEntry& entry) {
  End();
  if (namePattern.empty()) return kNothing;
  listing_.reset(new Listing);
  Listing& l = *listing_;
  l.Start(hostDir, '\\');
  const int error = HasWildcard(namePattern) ? ReadFolder(l, hostDir, namePattern, mask)
                                             : FindNamed(l, hostDir, namePattern);
  if (error != 0) return error;
  l.Finish(mask);
  return Next(entry);
}

int DirSearch::Next(DirEntry& entry) { return listing_ && listing_->Next(entry) ? 0 : kNothing; }

void DirSearch::End() { listing_.reset(); }

}  // namespace dv
