#pragma once
// What the Windows files of the platform layer share among themselves; the
// program above sees only support/platform.h. Host text is WTF-8: the UTF-8
// form of the UTF-16 names, in which an unpaired surrogate survives.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "support/packed_date.h"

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
