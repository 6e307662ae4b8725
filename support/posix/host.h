#pragma once
// What the POSIX files of the platform layer share among themselves; the
// program above sees only support/platform.h.
#include <dirent.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "support/byte_file.h"
#include "support/dir_listing.h"
#include "support/file_step_hook.h"
#include "support/packed_date.h"
#include "support/platform.h"

struct stat;

namespace dv {
namespace host {

// --- host text (the locale's charset, normally UTF-8) ------------------
// Reads the locale's charset; called by StartPlatform after setlocale.
void ChooseCharset();
// Speaks the named charset from now on; UTF-8 (and ASCII) or one that iconv
// knows. False, and UTF-8, for any other.
bool UseCharset(const char* name);
std::string ToProgramText(const std::string& hostText);  // host -> 850
// A host name in 850 into a buffer the caller reuses.
void ProgramTextInto(const char* hostText, std::string& into);
std::string ToHostText(const std::string& programText);  // 850 -> host
// 850 -> what the console shows (UTF-8, or the locale's charset).
std::string ToConsoleText(const std::string& programText);
// The same, appended to `into`.
void AppendConsoleText(const char* programText, size_t size, std::string& into);

// True once standard output refused text (a full disk, or a closed pipe
// while SIGPIPE is ignored): the run goes on, as find does, and its exit
// status says so.
bool OutputLost();

// --- terminal ----------------------------------------------------------
// Opens the controlling terminal and takes it into raw mode for the run.
void StartTerminal();
// Puts back the settings the terminal had at start (safe in a signal handler).
void RestoreTerminal();
// Takes the terminal into raw mode again after RestoreTerminal.
void RetakeTerminal();

// --- paths and entries ------------------------------------------------
// Finds the host name of one component in a host directory ("" = current):
// exactly first, then by the upper-cased 850 forms (the first in listing
// order when several match). False when nothing matches.
bool FindComponent(const std::string& hostDir, const std::string& name, std::string& hostName);
// The same below an open directory.
bool FindComponentAt(int dirFd, const std::string& name, std::string& hostName);
// dir + "/" + name, where "" is the current directory.
std::string JoinHostPath(const std::string& dir, const std::string& name);
// The attribute byte, date, size and identity a search reports for what
// stat found.
void DescribeEntry(const struct stat& st, uint8_t& attr, PackedDateTime& time, int64_t& size,
                   FileId& id);
FileId IdOf(const struct stat& st);
// The identity and last write of what stat found.
FileStamp StampOf(const struct stat& st);
// A listing of an open directory from its first entry, on a descriptor of
// its own (closedir leaves `dirFd` open); nullptr with errno set when it
// cannot be had.
DIR* ListingOf(int dirFd);

// --- folders -------------------------------------------------------------
// The descriptor of an open folder, opened again (relative to its parent,
// checked) when a trail gave it up; -1 with `error` set when that fails.
int FolderDescriptor(Folder& folder, int& error);
// The folder's descriptor when it holds one at the moment, otherwise -1;
// nothing is opened.
int HeldDescriptor(const Folder& folder);
// Where a path given as text is followed from: the root for an absolute
// one, else the current folder (neither can be swapped under the run).
// -1 with `error` set when it cannot be opened.
int OpenPathAnchor(bool root, int& error);
// The folder `name` in the folder `dirFd`, not followed when it is a link
// with `noFollow` (then ELOOP), checked to be a folder; -1 with `error` set.
int OpenFolderAt(int dirFd, const char* name, bool noFollow, int& error);

// --- files -------------------------------------------------------------
// What an opened descriptor must be to be used as a file; 0 when it is.
int RefusalOf(const struct stat& st);
// A byte file on a descriptor already opened and checked; it closes it.
std::unique_ptr<ByteFile> ByteFileOn(int fd, int64_t size);

// --- time ----------------------------------------------------------------
PackedDateTime PackedFromHostTime(int64_t seconds);
// The host time of a local packed calendar moment (see UnixFromLocal).
int64_t HostTimeFromPacked(PackedDateTime when);

}  // namespace host
}  // namespace dv
