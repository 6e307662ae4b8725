#pragma once
// What the Windows files of the platform layer share among themselves; the
// program above sees only support/platform.h. Host text is WTF-8: the UTF-8
// form of the UTF-16 names, in which an unpaired surrogate survives.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "support/byte_file.h"
#include "support/dir_listing.h"
#include "support/file_step_hook.h"
#include "support/packed_date.h"
#include "support/platform.h"

namespace dv {
namespace host {

// --- host text -----------------------------------------------------------
std::wstring WideFromWtf8(const std::string& text);
std::string Wtf8FromWide(const wchar_t* text, size_t size);
inline std::string Wtf8FromWide(const std::wstring& text) { return Wtf8FromWide(text.data(), text.size()); }
// UTF-16 as 850 into a buffer the caller reuses; what 850 lacks is the placeholder.
void ProgramTextInto(const wchar_t* text, size_t size, std::string& into);
std::string ProgramTextOf(const std::wstring& text);
std::string ToProgramText(const std::string& hostText);  // WTF-8 -> 850
std::string ToHostText(const std::string& programText);  // 850 -> UTF-8
std::wstring WideFrom850(const std::string& programText);

// --- paths ---------------------------------------------------------------
// The absolute form of a host path that every file call gets: "\\?\X:\..."
// or "\\?\UNC\server\share\...", so that no length limit applies and no
// name is taken for a device ("" is the current directory). A path that
// the host resolves to a device keeps its "\\.\" form (and is refused by
// the callers that want a file).
std::wstring ApiPath(const std::string& hostPath);
// The same without the "\\?\" prefix, for the calls that do not take one.
std::wstring FullPath(const std::string& hostPath);
// dir + "\" + name, where "" is the current directory and "X:" a drive's.
std::string JoinHostPath(const std::string& dir, const std::string& name);

// --- folders and files opened by handle ---------------------------------
// ERROR_STOPPED_ON_SYMLINK, which mingw-w64's headers lack: a link or
// junction met where a file or folder of its own was wanted.
constexpr int kErrStoppedOnLink = 681;
// The handle of an open folder (listing and relative opens allowed).
HANDLE FolderHandle(const Folder& folder);
// Opens `name` inside an open folder, as the name stands there: a reparse
// point is opened itself, never what it leads to. `options` are the
// NtCreateFile ones (directory or not). A Windows error number.
int OpenInFolder(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG options, HANDLE& opened);
// What tells this file from every other while it exists.
FileId IdOf(HANDLE h);
// The identity and last write of an open handle; the error number.
int StampOfHandle(HANDLE h, FileStamp& stamp);
FileId IdOf(DWORD volumeSerial, const LARGE_INTEGER& fileIndex);
// True for a handle on a symbolic link or junction itself.
bool IsLinkHandle(HANDLE h);
// A byte file on a handle already opened and checked; it closes it.
std::unique_ptr<ByteFile> ByteFileOn(HANDLE h, int64_t size);

// --- entries and time ----------------------------------------------------
// The program's attribute byte of the host's attributes.
uint8_t AttrOf(DWORD attributes);
// True for the reparse points that lead elsewhere (symbolic links and
// junctions); other kinds (deduplicated or cloud files) are files as usual.
bool IsLinkTag(DWORD attributes, DWORD reparseTag);
PackedDateTime PackedFromFileTime(const FILETIME& time);
PackedDateTime PackedFromHostTime(int64_t unixSeconds);
// The host time of a local packed calendar moment (see UnixFromLocal).
FILETIME FileTimeFromPacked(PackedDateTime when);

// --- keyboard and console --------------------------------------------------
void StartKeyboard();
// Lets Ctrl-C and Ctrl-Break pass this process by while another program
// has the console.
void IgnoreInterrupts(bool ignore);

}  // namespace host
}  // namespace dv
