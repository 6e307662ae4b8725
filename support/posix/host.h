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
const std::string& FolderHostPath(const Folder& folder);

// --- files -------------------------------------------------------------
// What an opened descriptor must be to be used as a file; 0 when it is.
int RefusalOf(const struct stat& st);
// A byte file on a descriptor already opened and checked; it closes it.
std::unique_ptr<ByteFile> ByteFileOn(int fd, int64_t size);

// --- read-ahead (support/posix/read_ahead.cpp) -------------------------
// The files of one listing the walk will open, in the order it meets them,
// and a descriptor of their folder (owned) to open them relative to.
struct ReadAheadList {
  int DirFd = -1;
  std::vector<std::string> Names;    // host names
  std::vector<int64_t> BytesBefore;  // what fetching the files before each costs
  // A listing of folders instead: the next folders the walk will enter are
  // listed ahead, and their first files whose names fit FilePattern fetched.
  bool Folders = false;
  std::string FilePattern;
  ReadAheadList() = default;
  ReadAheadList(const ReadAheadList&) = delete;
  ReadAheadList& operator=(const ReadAheadList&) = delete;
  ~ReadAheadList();
  void Add(const char* hostName, int64_t size);
};
// Whether the files to come are read ahead at all (DALVOREN_READAHEAD=0
// says no); a listing then prepares nothing for it.
bool ReadAheadOn();
// The walk is about to open file `index` of `list`: the files behind it,
// a bounded number of files and bytes, are fetched into the host's cache.
// Nothing is fetched while the run has listed only a few files, nor ever
// with DALVOREN_READAHEAD=0.
void ReadAheadReached(const std::shared_ptr<ReadAheadList>& list, size_t index);
// The walk is about to enter folder `index` of a listing of folders, made
// in the folder open as `folderFd` (not taken over): the next few folders
// of the listing are listed ahead and their first files fetched.
void ReadAheadEntering(const std::shared_ptr<ReadAheadList>& list, size_t index, int folderFd);
// The walk is done with `list`: what is still queued of it is dropped.
void ReadAheadLeft(const std::shared_ptr<ReadAheadList>& list);
// A read of the walk had to wait on the disk: the cache does not hold the
// files, and reading ahead pays. Until then, and again once the files it
// meets are all in the cache already, the read-ahead rests.
void NoteSlowRead();
// While a question waits for a key nothing is fetched.
void PauseReadAhead(bool paused);
// Ends the fetching threads; called before the process ends.
void StopReadAhead();
// For tests: told of every file the read-ahead opened (fetched: it was a
// regular file), waited for until nothing is left to fetch, and set back to
// the state of a new run (the setting read again).
using ReadAheadObserver = void (*)(const char* hostName, bool fetched);
void SetReadAheadObserver(ReadAheadObserver observer);
void WaitForReadAhead();
void ResetReadAhead();

// --- time ----------------------------------------------------------------
PackedDateTime PackedFromHostTime(int64_t seconds);
// The host time of a local packed calendar moment (see UnixFromLocal).
int64_t HostTimeFromPacked(PackedDateTime when);

}  // namespace host
}  // namespace dv
