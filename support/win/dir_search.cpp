// Directory search: one directory read once through its handle, the
// matching entries kept as a sorted listing and handed out one by one.
#include <vector>

#include "support/dir_listing.h"
#include "support/platform.h"
#include "support/wildcard.h"
#include "support/win/host.h"

namespace dv {


namespace {

constexpr int kNothing = ERROR_FILE_NOT_FOUND;

// What a search kept for the subfolders too would be asked for.
const char* const kSubfolderPattern = "*.*";

bool IsDots(const wchar_t* name, size_t size) {
  return (size == 1 && name[0] == L'.') || (size == 2 && name[0] == L'.' && name[1] == L'.');
}

FILETIME FileTimeOf(const LARGE_INTEGER& t) {
  FILETIME f;
  f.dwLowDateTime = t.LowPart;
  f.dwHighDateTime = static_cast<DWORD>(t.HighPart);
  return f;
}

// One entry as the folder's handle lists it.
struct Found {
  std::wstring HostName;
  std::wstring ShortName;
  DWORD Attributes = 0;
  DWORD ReparseTag = 0;
  FILETIME Written{};
  int64_t Size = 0;
  LARGE_INTEGER Index{};
};

// Reads the whole folder through its handle; `keep` chooses what is held.
template <typename Keep>
int ReadFolder(HANDLE folder, Keep keep) {
  std::vector<unsigned char> buffer(64 * 1024);
  Found found;
  for (FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;; kind = FileIdBothDirectoryInfo) {
    if (!GetFileInformationByHandleEx(folder, kind, buffer.data(), static_cast<DWORD>(buffer.size()))) {
      const DWORD error = GetLastError();
      return error == ERROR_NO_MORE_FILES || error == ERROR_FILE_NOT_FOUND ? 0 : static_cast<int>(error);
    }
    for (size_t at = 0;;) {
      const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer.data() + at);
      const size_t size = info->FileNameLength / sizeof(wchar_t);
      if (!IsDots(info->FileName, size)) {
        found.HostName.assign(info->FileName, size);
        found.ShortName.assign(info->ShortName, static_cast<size_t>(info->ShortNameLength) / sizeof(wchar_t));
        found.Attributes = info->FileAttributes;
        // For a reparse point the field of the extended attributes' size
        // holds its tag.
        found.ReparseTag = (info->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? info->EaSize : 0;
        found.Written = FileTimeOf(info->LastWriteTime);
        found.Size = (info->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : info->EndOfFile.QuadPart;
        found.Index = info->FileId;
        keep(found);
      }
      if (info->NextEntryOffset == 0) break;
      at += info->NextEntryOffset;
    }
  }
}

// A link or junction; one whose tag the listing does not tell is taken
// for one too, when it is a folder.
bool LeadsElsewhere(const Found& f) {
  if ((f.Attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return false;
  if (f.ReparseTag == 0) return (f.Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return host::IsLinkTag(f.Attributes, f.ReparseTag);
}

// A file system that numbers no file (0 for every entry) gives no identity
// to check against; the entry is then opened by its name alone.
void Add(DirListing& l, const Found& f, const std::string& name, DWORD volume) {
  l.Add(host::Wtf8FromWide(f.HostName).c_str(), name, host::AttrOf(f.Attributes), host::PackedFromFileTime(f.Written),
        f.Size, f.Index.QuadPart == 0 ? FileId() : host::IdOf(volume, f.Index));
}

DWORD VolumeOf(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  return GetFileInformationByHandle(h, &info) ? info.dwVolumeSerialNumber : 0;
}

// The folder and the name of what a link finally names.
int TargetOfLink(const std::string& linkPath, FolderRef& folder, std::string& hostName, Found& target) {
  const HANDLE h = CreateFileW(host::ApiPath(linkPath).c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return kNothing;  // a link to nothing
  std::vector<wchar_t> path(1024);
  DWORD n = 0;
  for (;;) {
    n = GetFinalPathNameByHandleW(h, path.data(), static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED);
    if (n < path.size()) break;
    path.resize(n + 1);
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const bool ok = n != 0 && GetFileInformationByHandle(h, &info);
  CloseHandle(h);
  if (!ok) return kNothing;
  const std::wstring full(path.data(), n);
  const size_t cut = full.find_last_of(L'\\');
  if (cut == std::wstring::npos) return kNothing;
  hostName = host::Wtf8FromWide(full.substr(cut + 1));
  target.Attributes = info.dwFileAttributes;
  target.Written = info.ftLastWriteTime;
  target.Size = (static_cast<int64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  target.Index.HighPart = static_cast<LONG>(info.nFileIndexHigh);
  target.Index.LowPart = info.nFileIndexLow;
  std::wstring dir = full.substr(0, cut);
  if (dir.size() == 6 && dir.compare(0, 4, L"\\\\?\\") == 0) dir += L'\\';  // "\\?\X:" is the root
  return host::OpenFolderByPath(host::Wtf8FromWide(dir), folder);
}

}  // namespace

DirSearch::DirSearch() = default;
DirSearch::~DirSearch() = default;

int DirSearch::Start(const FolderRef& folder, const std::string& namePattern, uint16_t mask,
                     DirEntry& entry, bool followNamedLink, DirSearch* subfolders) {
  End();
  if (!folder) return ERROR_INVALID_HANDLE;
  listing_.reset(new Listing);
  Listing& l = *listing_;
  l.Searched = folder;
  const std::string& dir = host::FolderHostPath(*folder);
  l.Start(dir, '\\', folder);
  // Only a listing of the whole folder can serve the subfolders too.
  Listing* sub = nullptr;
  if (subfolders != nullptr && HasWildcard(namePattern)) {
    subfolders->listing_.reset(new Listing);
    sub = subfolders->listing_.get();
    sub->Searched = folder;
    sub->Start(dir, '\\', folder);
  }
  const uint16_t subMask = mask | kMustBeDirectory;
  const HANDLE h = host::FolderHandle(*folder);
  const DWORD volume = VolumeOf(h);
  if (namePattern.empty()) {
    l.Listed = true;
    return kNothing;
  }

  std::string name;
  if (namePattern == "." || namePattern == "..") {
    // The folder itself or the one above, as the host names them.
    const HANDLE self = CreateFileW(host::ApiPath(host::JoinHostPath(dir, namePattern)).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (self == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = GetFileInformationByHandle(self, &info);
    CloseHandle(self);
    if (!ok) return static_cast<int>(GetLastError());
    l.Listed = true;
    Found f;
    f.HostName = host::WideFromWtf8(namePattern);
    f.Attributes = info.dwFileAttributes;
    f.Written = info.ftLastWriteTime;
    f.Index.HighPart = static_cast<LONG>(info.nFileIndexHigh);
    f.Index.LowPart = info.nFileIndexLow;
    Add(l, f, namePattern, info.dwVolumeSerialNumber);
  } else if (!HasWildcard(namePattern)) {
    // One named entry, found as the host finds one: without regard to case,
    // by its short name too. The exact name wins over others that fit.
    const std::wstring exact = host::WideFromWtf8(host::ToHostText(namePattern));
    Found best;
    bool have = false, haveExact = false;
    const int error = ReadFolder(h, [&](const Found& f) {
      if (haveExact) return;
      const bool isExact = f.HostName == exact;
      bool fits = isExact;
      if (!fits) {
        host::ProgramTextInto(f.HostName.data(), f.HostName.size(), name);
        fits = MatchesWildcard(namePattern, name);
      }
      if (!fits && !f.ShortName.empty()) fits = MatchesWildcard(namePattern, host::ProgramTextOf(f.ShortName));
      if (!fits || (have && !isExact)) return;
      best = f;
      have = true;
      haveExact = isExact;
    });
    if (error != 0) return error;
    l.Listed = true;
    if (!have || (best.Attributes & FILE_ATTRIBUTE_DEVICE)) return kNothing;
    host::ProgramTextInto(best.HostName.data(), best.HostName.size(), name);
    if (LeadsElsewhere(best)) {
      // A link is followed only where the user named it; it stands for its
      // target, opened in its own folder under its own name.
      if (!followNamedLink) return kNothing;
      FolderRef target;
      std::string hostName;
      Found what;
      if (const int e = TargetOfLink(host::JoinHostPath(dir, host::Wtf8FromWide(best.HostName)), target, hostName, what))
        return e;
      what.HostName = host::WideFromWtf8(hostName);
      l.MoveTo(host::FolderHostPath(*target), target);
      Add(l, what, name, VolumeOf(host::FolderHandle(*target)));
    } else {
      Add(l, best, name, volume);
    }
  } else {
    const int error = ReadFolder(h, [&](const Found& f) {
      const bool isFolder = (f.Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      const bool mayBeFile = !(mask & kMustBeDirectory) || isFolder;
      const bool mayBeSubfolder = sub != nullptr && isFolder;
      if (!mayBeFile && !mayBeSubfolder) return;
      // Links and junctions are never delivered: one to a folder could
      // form a loop, and what one names may lie outside the tree.
      if (LeadsElsewhere(f) || (f.Attributes & FILE_ATTRIBUTE_DEVICE)) return;
      host::ProgramTextInto(f.HostName.data(), f.HostName.size(), name);
      if (mayBeFile && MatchesWildcard(namePattern, name)) Add(l, f, name, volume);
      if (mayBeSubfolder && MatchesWildcard(kSubfolderPattern, name)) Add(*sub, f, name, volume);
    });
    if (error != 0) return error;
    l.Listed = true;
    if (sub != nullptr) {
      sub->Finish(subMask);
      sub->Listed = true;
    }
  }

  l.Finish(mask);
  return Next(entry);
}

int DirSearch::Next(DirEntry& entry) { return listing_ && listing_->Next(entry) ? 0 : kNothing; }

void DirSearch::End() { listing_.reset(); }

bool DirSearch::Listed() const { return listing_ && listing_->Listed; }

FolderRef DirSearch::Searched() const { return listing_ ? listing_->Searched : FolderRef(); }

}  // namespace dv
