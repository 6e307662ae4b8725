#pragma once
// The platform layer: every service of the host the program uses. Texts
// crossing this interface are code page 850 in program form (drive letters,
// '\' separators); the implementation converts to and from the host. Error
// numbers are the host's (0 = success): errno values on POSIX, GetLastError
// values on Windows (2 file not found, 3 path not found, 5 access denied);
// the project's own (support/byte_file.h) lie above both ranges. Nothing here
// ever ends the program except EndProcess.
//
// Two hosts implement it: support/posix/ and support/win/, chosen by the
// build. What differs between them:
// - Host paths (DirEntry::HostPath and the like) are the locale's bytes on
//   POSIX; on Windows they hold WTF-8 of the UTF-16 names, so that unpaired
//   surrogates survive, and every API call gets an absolute "\\?\" path, so
//   that paths beyond 260 characters work.
// - Console output: the locale's charset and LF on POSIX; on Windows UTF-16
//   through WriteConsoleW at a console, UTF-8 when redirected, and CR LF.
// - Environment names: exact on POSIX, without regard to case on Windows.
// - Local time: the tz database on POSIX; on Windows the zone's rule for
//   each year from GetTimeZoneInformationForYear, cached per year, so that
//   historical dates may be an hour off where Windows' zone data differs.
// - A read-only file is re-dated through the handle it was scanned through
//   on both; on Windows that handle has the right to write attributes, which
//   lets the times of a read-only file be set. Only where a file system
//   refuses even so is the attribute cleared for the moment and put back.
// - The command line: on POSIX the shell has split and expanded it, so each
//   argument is one word, blanks inside kept, and options are whole words
//   (/S, /s/a/v, /LO) while every other word is a start path as written
//   (/srv/arc, arc/S); several start paths are walked in turn. On Windows
//   the words are split as CommandLineToArgvW splits them ("C:\Meine
//   Archive" is one word; a quote behind a '\' closes the word, the '\'
//   kept), options are found inside words (C:\ARC/S) and the last start
//   path wins, as the program always read its command line.
// - A journal's times: nanoseconds on POSIX, 100 ns on Windows; its file is
//   written through a mapping of reserved space on POSIX (a line costs no
//   call), with a write call per line on Windows.
// - The companion folder: on POSIX a user's own folder
//   ($XDG_CONFIG_HOME/dalvoren) takes the place of an installed program's
//   folder that the user may not write; Windows has none.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/byte_file.h"
#include "support/packed_date.h"

namespace dv {

// --- start and end -------------------------------------------------------

// Records the arguments and prepares output and keyboard. Called once by main.
void StartPlatform(int argc, char** argv);
// Prepares text and output only, for a helper program that asks nothing
// (the clean-up interpreter): the terminal is left as it is.
void StartPlatformWithoutKeyboard();
// Flushes output, restores the terminal and ends with the exit code.
[[noreturn]] void EndProcess(int exitCode);

// --- standard output -----------------------------------------------------

// Writes 850 text, converted to the terminal's charset. Every byte below
// 0x20 and 0x7F of the text is shown as '?' (in a capture too), so the only
// line ends are the ones WriteLine and WriteLines add: the program's CR LF,
// which reaches the console as the host's line end (LF on POSIX). Flushed at once when
// standard output is a terminal; otherwise at the latest before a key is
// awaited, before another program runs, and at every end.
void Write(const std::string& text);
// Writes text followed by the program's line end, CR LF (LF on the console).
void WriteLine(const std::string& text = std::string());
// Writes the same line `count` times, each followed by the program's line end.
void WriteLines(const std::string& line, size_t count);
void FlushOutput();
// While a capture is set, output goes into it as the program's own 850 bytes
// instead, CR LF included (tests, fuzzing). nullptr ends the capture.
void CaptureOutput(std::string* into);

// --- arguments, own path, environment, clock, memory -------------------

// The command-line words after the program name, converted to 850.
const std::vector<std::string>& Arguments();
// True where each of them is one word of the shell's (POSIX): options stand
// as whole words and several start paths are walked. False where they are
// read as the program always read its command line (Windows).
bool ArgumentsAreShellWords();
// The running executable's real path in program form: /opt/dv/dalvoren is
// \opt\dv\dalvoren.
std::string ProgramPath();
// Exact, case-sensitive name (Windows ignores case); absent gives the empty
// string.
std::string GetEnv(const std::string& name);
// Local date and time now, packed (seconds halved, rounded down).
PackedDateTime CurrentDateTime();
// A Unix time (seconds since 1970, UTC) as a local packed value, in the
// zone of the run; before 1980 gives 1 January 1980, after 2107 the last
// moment of 2107 (the same mapping as file times).
PackedDateTime PackedFromUnixTime(int64_t seconds);
// Free memory in bytes, as far as the host can tell.
int64_t FreeMemory();
// Current directory of a drive (1 = A) as letter, ":", "\" and the path
// below the root without a trailing '\' (the root is "X:\").
std::string CurrentDirOfDrive(int drive);

// --- keyboard (the controlling terminal, never standard input) ----------

// True when a key is waiting. Without a terminal never.
bool KeyPressed();
// One key without echo, waiting for it. A key without a character arrives as
// 0 and, at the next call, its PC scan code. Without a terminal (or when it
// has gone) 'N'.
uint8_t ReadKey();

// --- running another program --------------------------------------------

// The host file a program-form command (COMSPEC) names: with a separator or
// a drive a path, mapped as HostPathOf maps one; otherwise a name that PATH
// finds.
std::string HostCommandOf(const std::string& program);
// Starts a host program directly (no shell) with exactly these arguments
// (host text, argv[1] on) and waits for it; a file without a separator is
// searched on PATH. Returns the error number of the start; `status` gets the
// exit status, 128 + its number when a signal ended the program. For cmd.exe
// the words after /C are quoted as cmd.exe reads them.
int RunHostProgram(const std::string& hostFile, const std::vector<std::string>& arguments,
                   int& status);

// --- paths ---------------------------------------------------------------

// The host path a program-form path names: drive and separators mapped,
// every existing component found case-insensitively. Components that do not
// exist are kept as written.
std::string HostPathOf(const std::string& programPath);

// --- the companion folder, in host terms --------------------------------
// Host paths here are never looked up again through their 850 form: a name
// with a character 850 lacks would match its siblings.

// The folder of the running executable as the host names it, ending in the
// host's separator.
std::string ProgramFolder();
// The real path of an existing folder, ending in the host's separator; a
// path that does not exist is only made absolute.
std::string RealFolder(const std::string& hostPath);
// A host path in program form (850, '\' separators), for texts only.
std::string ProgramFormOf(const std::string& hostPath);
// An environment value exactly as the host holds it; absent gives "".
std::string GetHostEnv(const std::string& name);
// The host path of a program-form name inside a host folder: the existing
// entry found as HostPathOf finds one, otherwise the name converted.
std::string HostPathIn(const std::string& hostDir, const std::string& name);
// The folder, ending in the host's separator, that keeps one user's own
// files of the program `name` where its own folder is not the user's:
// $XDG_CONFIG_HOME/name on POSIX ($HOME/.config/name without it). Empty
// where the host keeps them beside the program (Windows). It need not exist.
std::string UserConfigFolder(const std::string& name);
// True when this user may make files in the host folder.
bool MayCreateFilesIn(const std::string& hostDir);
// Makes a host folder and those missing above it, each open to its owner
// alone. 0 when the folder is there afterwards, else the error number.
int MakeOwnFolder(const std::string& hostDir);

// --- names a clean-up file hands back ------------------------------------
// A CALL line holds 850 text, in which a character 850 lacks, a control byte
// and a '"' are all '?' and whose start folder was upper-cased; so every
// CALL line is written behind a comment with the exact place (host text),
// and the project's own interpreter (POSIX only: cmd.exe runs the file on
// Windows) acts on that. Without the comment it finds each component as
// the 850 text would be read, case ignored and '?' standing for any one
// character, and refuses a component that more than one entry fits: a name
// is never guessed, and no exact match wins over another fit.
constexpr int kErrNotUnique = 76;  // the number Linux gives ENOTUNIQ

struct DirEntry;

// Where a listed entry lies, in host text: the start folder as the walk
// opened it (by its path; "" for the current folder), the folders from there
// down (joined by the host's separator, "" for none) and its own name. For an
// entry made by hand, its HostPath split at the last separator; false when
// it has none.
bool ExactPlaceOf(const DirEntry& entry, std::string& start, std::string& below, std::string& name);

// Whether a CALL line can name this host folder (absolute, ending in the
// separator) so that it is read back as this folder and no other: no
// component holds '\', '"' or a control byte, none is fitted by a sibling
// in the way the interpreter reads a line without comment and, where cmd.exe
// runs the file, none needs a placeholder at all.
bool CallLineNamesExactly(const std::string& hostFolder);

// True where cmd.exe runs the clean-up file (Windows): a placeholder there
// would be a wildcard, the text is read in the console's code page, and
// '%', '!' and '^' are read differently by different cmd.exe.
bool CleanupRunByCmd();
// For CleanupRunByCmd: the entry's absolute path as 850 text, split into its
// folder (ending in '\') and name, each component that cmd.exe could
// misread (CmdCouldMisread) in its 8.3 form where the volume keeps one, the
// others as they are; false when the host gives no short form, and always
// on POSIX.
bool ShortPlaceOf(const DirEntry& entry, std::string& folder, std::string& name);
// The same for an existing host folder: its 8.3 form, ending in '\'.
bool ShortFolderOf(const std::string& hostDir, std::string& folder);

// What a clean-up line's file is, as looked at without following it.
struct FoundFile {
  std::string HostFolder;  // ending in '/', "./" for the current folder
  std::string HostName;
  bool Link = false;        // the entry itself is a symbolic link
  bool Regular = false;     // a regular file (a link: its target is one)
  bool Executable = false;  // by this process
  int64_t Size = 0;
};
// The exact place of a comment: `start` opened by its path (a link there is
// followed: the user named it), every folder of `below` ('/'-separated)
// relative to the one above it without following a link, so that no depth
// limits it, and `name` looked at there without following it. ELOOP for a
// folder that is a link, ENOENT or ENOTDIR for one that is gone.
int FindExactPlace(const std::string& start, const std::string& below, const std::string& name,
                   FoundFile& found);
// A program-form folder (empty, "X:", or ending in '\' or ':') and a name
// inside it, each component fitted as described above: ENOENT when nothing
// fits, kErrNotUnique when more than one entry does. Folders are opened
// relative to the one above (a link to a folder is followed: a hand-written
// line names it so), the file is looked at without following it.
int FindFittingFile(const std::string& programDir, const std::string& name, FoundFile& found);

// --- directory search ----------------------------------------------------

constexpr uint8_t kAttrReadOnly = 0x01;
constexpr uint8_t kAttrHidden = 0x02;
constexpr uint8_t kAttrSystem = 0x04;
constexpr uint8_t kAttrVolume = 0x08;
constexpr uint8_t kAttrDirectory = 0x10;
constexpr uint8_t kAttrArchive = 0x20;
// In a search mask: only directories are delivered (other entries are not
// even looked at, which spares a walk's second pass a stat per file).
constexpr uint16_t kMustBeDirectory = 0x1000;

// True for the error numbers that say a path names nothing (as opposed to
// something that is there but cannot be read).
bool IsMissing(int error);

// What tells one file of the host from another while both exist.
struct FileId {
  uint64_t Device = 0;
  uint64_t Inode = 0;
  bool Known() const { return Device != 0 || Inode != 0; }
  bool operator==(const FileId& o) const { return Device == o.Device && Inode == o.Inode; }
  bool operator!=(const FileId& o) const { return !(*this == o); }
};

// An open folder of the host. Searches read it, and the files and folders
// they deliver are opened relative to it, so a name can never lead out of
// it (a link is not followed, a swapped entry is refused).
class Folder;
using FolderRef = std::shared_ptr<Folder>;

struct DirEntry {
  uint8_t Attr = 0;
  PackedDateTime Time = 0;   // last write, local
  int64_t Size = 0;          // what the listing saw; an opened file tells its own
  std::string Name;          // 850; a character 850 lacks shows as a placeholder
  std::string HostPath;      // the searched host directory joined with the host
                             // name, for texts and tests; never used to open it
                             // when the entry comes from a search
  std::string HostName;      // the entry's own name in its folder
  FolderRef In;              // the folder it was listed in; empty for an entry made by hand
  FileId Id;                 // of what was listed
};

// One open search: the sorted listing of one directory, nothing more.
// Entries come sorted by upper-cased name (ties by the exact host name); a
// wildcard search delivers neither "." and ".." nor links, and no search
// ever delivers a FIFO, socket, device or broken link. A search that names
// one entry follows a link (the start path may be one). The first and every
// further entry come with 0; nothing (more) to deliver is a non-zero error
// number (2).
class DirSearch {
 public:
  DirSearch();
  ~DirSearch();
  DirSearch(const DirSearch&) = delete;
  DirSearch& operator=(const DirSearch&) = delete;
  DirSearch(DirSearch&&) noexcept;
  DirSearch& operator=(DirSearch&&) noexcept;

  // Searches a program-form pattern (directory part and name pattern); the
  // directory is opened by its path and a named link is followed: both were
  // named by the user.
  //
  // With `subfolders` and a name pattern holding a wildcard, the same read
  // of the directory also keeps in `subfolders` what a search of "*.*" with
  // the mask and kMustBeDirectory would deliver, ready for its Next: one
  // listing serves both a walk's passes. Otherwise `subfolders` is left
  // unlisted, for a search of its own.
  int First(const std::string& pattern, uint16_t mask, DirEntry& entry, DirSearch* subfolders = nullptr);
  // Searches a name pattern in a directory given by its host path ("" is
  // the current directory).
  int FirstIn(const std::string& hostDir, const std::string& namePattern, uint16_t mask,
              DirEntry& entry);
  // Searches a name pattern in an open folder; nothing it delivers is a link.
  int FirstIn(const FolderRef& folder, const std::string& namePattern, uint16_t mask,
              DirEntry& entry, DirSearch* subfolders = nullptr);
  int Next(DirEntry& entry);
  // The entry `ahead` places behind the one Next gives next, without
  // taking it; false past the end.
  bool Peek(size_t ahead, DirEntry& entry) const;
  // The entries lie in `folder` from now on: the same directory, opened
  // elsewhere (a listing made on another thread, handed to the walk).
  void MoveTo(const FolderRef& folder);
  void End();
  // True when the last First read its directory (whether or not anything
  // matched); otherwise First's result is why it could not.
  bool Listed() const;
  // The folder the last First searched; empty when it could not be opened.
  FolderRef Searched() const;

 private:
  int Start(const FolderRef& folder, const std::string& namePattern, uint16_t mask, DirEntry& entry,
            bool followNamedLink, DirSearch* subfolders);
  struct Listing;
  std::unique_ptr<Listing> listing_;
};

// The folders from a walk's start down to the one it is in, each opened
// relative to the one above without following a link and checked to be the
// folder that was listed. On POSIX only the innermost levels keep a
// descriptor; the others are opened again, and checked again, when the walk
// comes back up, so a tree of any depth costs a bounded number of
// descriptors. Windows keeps a handle per level: handles are not scarce.
class FolderTrail {
 public:
  FolderTrail();
  ~FolderTrail();
  FolderTrail(const FolderTrail&) = delete;
  FolderTrail& operator=(const FolderTrail&) = delete;

  void Start(const FolderRef& start);
  // Opens a subfolder that a search in the current folder delivered and
  // makes it the current one. An error: it was not entered (a link, not a
  // folder, not the folder listed, no access).
  int Enter(const DirEntry& subfolder);
  // Back to the folder above. An error: that folder could not be opened
  // again as the one it was; it is current all the same, and unusable.
  int Leave();
  const FolderRef& Current() const;

 private:
  struct Levels;
  std::unique_ptr<Levels> levels_;
};

// --- files -----------------------------------------------------------------

enum class OpenMode {
  Read,       // existing file, reading; others may read and write
  ReadWrite,  // existing file, reading and writing
  Create,     // create, or empty an existing one; reading and writing
};

// Opens a file by host path. On failure returns nullptr and sets `error`.
std::unique_ptr<ByteFile> OpenByteFile(const std::string& hostPath, OpenMode mode, int& error);
// Opens for reading the very file a search listed: relative to its folder,
// without following a link, refused unless it is a regular file and the one
// listed. Its date can be set through the returned file, whatever its
// attributes (the host does what that takes). On failure returns nullptr
// and sets `error`. With `stamp`, the opened file's own stamp is put there
// (left as it was for a stand-in).
struct FileStamp;
std::unique_ptr<ByteFile> OpenListedFile(const DirEntry& entry, int& error, FileStamp* stamp = nullptr);

// --- scanning ahead of the walk ---------------------------------------------

// How many files, each with its folder, other threads may hold open ahead
// of the walk within the host's limit on open descriptors (at most 64); 0
// where the walk opens every file itself (Windows).
size_t FilesAheadAllowed();
// How many folders other threads may list ahead of the walk besides
// `filesAhead` files (each folder with a hold of the one above it); 0 where
// the walk lists every folder itself (Windows).
size_t FoldersAheadAllowed(size_t filesAhead);
// A folder of its own on the same open directory, for opening the files
// listed in it from another thread: no trail gives its descriptor up, so
// nothing changes under that thread. Empty (and `error` set) when it cannot
// be had.
FolderRef HoldFolder(const FolderRef& folder, int& error);
// A subfolder listed in a held folder, opened relative to it without
// following a link and checked to be the folder listed, for listing it on
// another thread ahead of the walk. Empty (and `error` set) when it cannot
// be had; always so where the walk lists every folder itself (Windows).
FolderRef OpenHeldSubfolder(const FolderRef& held, const DirEntry& subfolder, int& error);
// Called by EndProcess first, from whichever thread ends the run, to stop
// what runs beside the walk; nullptr removes it. While it runs and after,
// every read of a byte file fails (the threads it stops end at once).
void SetEndHook(void (*hook)());

// How the clean-up command file is opened. It must be a regular file
// itself, not a link to one. Append and Overwrite open it for reading and
// writing under an exclusive lock, taken without waiting and held until the
// file is closed (on Windows the sharing mode: others may read, as cmd.exe
// does to run it, but not write); Append needs an existing file, Overwrite
// creates a missing one and empties an existing one once the lock is held.
enum class CommandFileOpen { Read, Append, Overwrite };
std::unique_ptr<ByteFile> OpenCommandFile(const std::string& hostPath, CommandFileOpen how,
                                          int& error);

// Where OpenByteFile and OpenListedFile go: the host's files, unless a test
// or a fuzz target puts a stand-in in their place
// (tests/testkit/memory_file_store.h); a listed file is then found by its HostPath.
class FileStore {
 public:
  virtual ~FileStore() = default;
  virtual std::unique_ptr<ByteFile> Open(const std::string& hostPath, OpenMode mode, int& error) = 0;
};
// nullptr gives the host's files back.
void UseFileStore(FileStore* store);
FileStore* ActiveFileStore();

// --- the journal of a run, and setting its times back --------------------
// Times here are nanoseconds since 1970 (UTC), as precise as the host keeps
// them (100 ns on Windows).

// The words of the command line as the host gave them (host text), each
// with the words of Arguments() it became: one on POSIX, those its split at
// blanks made on Windows.
struct HostWord {
  std::string Text;
  size_t FirstArgument = 0;
  size_t ArgumentCount = 0;
};
const std::vector<HostWord>& HostArguments();

// What a journal keeps of a file: who it is and when it was last written.
struct FileStamp {
  FileId Id;
  int64_t WriteNs = 0;
  bool Regular = false;
};
// The stamp of a listed entry, looked at relative to its folder without
// following a link; the error number (0 = success).
int StampOfListed(const DirEntry& entry, FileStamp& stamp);
// The host time, in seconds since 1970, that a local packed value is set as.
int64_t UnixFromPacked(PackedDateTime when);
// A host path made absolute against the current folder; a walked path
// joined as it stands.
std::string AbsoluteHostPath(const std::string& hostPath);
// A listed entry's absolute host path with its start folder as the host
// resolved it when the walk opened it, so that no link stands in it (where
// the host tells; otherwise AbsoluteHostPath): the path a journal keeps to
// find the file again without following a link.
std::string ResolvedHostPath(const DirEntry& entry);
// The zone of the run as the host names it ("Europe/Berlin", "UTC").
std::string TimeZoneName();

// A file made new for a record: never one that was there (nor a link),
// open to its owner alone. Each Append is handed to the host whole, at once.
class RecordFile {
 public:
  virtual ~RecordFile() = default;
  // Each returns the error number (0 = success).
  virtual int Append(const std::string& bytes) = 0;
  // Cuts the file back to `size` bytes; appending goes on from there.
  virtual int CutTo(int64_t size) = 0;
  virtual int64_t Size() const = 0;
  // Flushes what the host holds of it to the disk.
  virtual int Sync() = 0;
  virtual int Close() = 0;
};
std::unique_ptr<RecordFile> CreateRecordFile(const std::string& hostPath, int& error);
// True for the error numbers that say something is there under the name
// (a link included).
bool IsExisting(int error);

// True for the error numbers of an open refused because the name is a link.
bool IsLinkRefusal(int error);
// Opens the file at an absolute host path without following a link in its
// last component, tells `approve` what it found, and only when that agrees
// sets its last write to `toNs` through that descriptor (`set` true). The
// error number of the open or of the setting (0 = success, and also when
// `approve` declined).
int SetLastWriteIf(const std::string& hostPath, int64_t toNs,
                   const std::function<bool(const FileStamp& found)>& approve, bool& set);

// --- a test's hook into the file steps ----------------------------------

// The moments at which a test may change the tree under the run: before a
// listed folder or file is opened, and before a file's date is set.
enum class FileStep { OpenFolder, OpenFile, SetDate };
using FileStepHook = void (*)(FileStep step, const std::string& hostPath);
// nullptr removes the hook.
void SetFileStepHook(FileStepHook hook);

}  // namespace dv
