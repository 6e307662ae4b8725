#pragma once
// The platform layer: every service of the host the program uses. Texts
// crossing this interface are code page 850 in program form (drive letters,
// '\' separators); the implementation converts to and from the host. Error
// numbers are the host's (0 = success). Nothing here ever ends the program
// except EndProcess.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/byte_file.h"
#include "support/packed_date.h"

namespace dv {

// --- start and end -------------------------------------------------------

// Records the arguments and prepares output and keyboard. Called once by main.
void StartPlatform(int argc, char** argv);
// Flushes output, restores the terminal and ends with the exit code.
[[noreturn]] void EndProcess(int exitCode);

// --- standard output -----------------------------------------------------

// Writes 850 text, converted to the terminal's charset; a CR LF in it reaches
// the console as the host's line end, LF. Flushed at once when standard
// output is a terminal; otherwise at the latest before a key is awaited,
// before another program runs, and at every end.
void Write(const std::string& text);
// Writes text followed by the program's line end, CR LF (LF on the console).
void WriteLine(const std::string& text = std::string());
void FlushOutput();
// While a capture is set, output goes into it as the program's own 850 bytes
// instead, CR LF included (tests, fuzzing). nullptr ends the capture.
void CaptureOutput(std::string* into);

// --- arguments, own path, environment, clock, memory -------------------

// The command-line words after the program name, converted to 850.
const std::vector<std::string>& Arguments();
// The running executable's real path in program form: /opt/dv/dalvoren is
// \opt\dv\dalvoren.
std::string ProgramPath();
// Exact, case-sensitive name; absent gives the empty string.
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

// Starts `program` directly (no shell) with `arguments` split at blanks and
// waits for it. Returns the error number of the start; the exit status is
// not looked at.
int RunProgram(const std::string& program, const std::string& arguments);

// --- paths ---------------------------------------------------------------

// The host path a program-form path names: drive and separators mapped,
// every existing component found case-insensitively. Components that do not
// exist are kept as written.
std::string HostPathOf(const std::string& programPath);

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

struct DirEntry {
  uint8_t Attr = 0;
  PackedDateTime Time = 0;   // last write, local
  int32_t Size = 0;          // 2 GiB and more held as INT32_MAX
  std::string Name;          // 850; a character 850 lacks shows as a placeholder
  std::string HostPath;      // the very file found, whatever its name shows: the
                             // searched host directory joined with its host name
};

// One open search: the sorted listing of one directory, nothing more.
// Entries come sorted by upper-cased name (ties by the exact host name); a
// wildcard search delivers neither "." and ".." nor links to directories,
// and no search ever delivers a FIFO, socket, device or broken link. The
// first and every further entry come with 0; nothing (more) to deliver is
// a non-zero error number (2).
class DirSearch {
 public:
  DirSearch();
  ~DirSearch();
  DirSearch(const DirSearch&) = delete;
  DirSearch& operator=(const DirSearch&) = delete;

  // Searches a program-form pattern (directory part and name pattern).
  int First(const std::string& pattern, uint16_t mask, DirEntry& entry);
  // Searches a name pattern in a directory already known by its host path
  // ("" is the current directory).
  int FirstIn(const std::string& hostDir, const std::string& namePattern, uint16_t mask,
              DirEntry& entry);
  int Next(DirEntry& entry);
  void End();

 private:
  struct Listing;
  std::unique_ptr<Listing> listing_;
};

// --- files -----------------------------------------------------------------

enum class OpenMode {
  Read,       // existing file, reading; others may read and write
  ReadWrite,  // existing file, reading and writing
  Create,     // create, or empty an existing one; reading and writing
};

// Opens a file by host path. On failure returns nullptr and sets `error`.
std::unique_ptr<ByteFile> OpenByteFile(const std::string& hostPath, OpenMode mode, int& error);
// Sets the attribute byte by host path; only the read-only bit has a host
// meaning (the owner's write permission). Returns the error number.
int SetFileAttr(const std::string& hostPath, uint8_t attr);

// Where OpenByteFile and SetFileAttr go: the host's files, unless a test or
// a fuzz target puts a stand-in in their place (tests/testkit/memory_file_store.h).
class FileStore {
 public:
  virtual ~FileStore() = default;
  virtual std::unique_ptr<ByteFile> Open(const std::string& hostPath, OpenMode mode, int& error) = 0;
  virtual int SetAttr(const std::string& hostPath, uint8_t attr) = 0;
};
// nullptr gives the host's files back.
void UseFileStore(FileStore* store);
FileStore* ActiveFileStore();

}  // namespace dv
