#pragma once
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "archive/cleanup_file.h"
#include "archive/journal.h"
#include "archive/question.h"
#include "formats/member_rules.h"
#include "formats/scan_context.h"
#include "support/platform.h"

namespace dv {

// What the handling of the files of one walk shares.
struct ArchiveRun {
  bool AskBeforeChange = false;  // /A: asks through Ask
  bool DemoMode = false;         // /D: reports, changes nothing
  MemberRules Rules;
  Question* Ask = nullptr;
  CleanupLog* Cleanup = nullptr;  // suspects go here; nullptr: nowhere
  Journal* Record = nullptr;      // every file is journalled here; nullptr: nowhere
  // Called when the journal could not take a line: ends the run before the
  // next change.
  std::function<void()> JournalBroken;
  bool Failed = false;            // set when an Error Open or Error Redate line was printed
  // One buffer for every file, on the heap, so that a read past its end is
  // caught by the address sanitizer's redzones.
  std::unique_ptr<ScanBuffer> Buffer = std::make_unique<ScanBuffer>();
};

// The lines a scan wrote, gathered for the apply step when the scan ran on
// a worker thread. Beyond `limit` bytes nothing more is kept and the scan
// counts as overflowed: the apply step scans the file again itself, through
// the same descriptor, straight to the console.
class GatheredLines final : public LineSink {
 public:
  explicit GatheredLines(size_t limit) : limit_(limit) {}
  void WriteLine(const std::string& text) override { WriteLines(text, 1); }
  void WriteLines(const std::string& line, size_t count) override;
  bool Overflowed() const { return overflowed_; }
  size_t Bytes() const { return bytes_; }
  // Writes them to the console, in the order they came.
  void Print() const;

 private:
  std::vector<std::pair<std::string, size_t>> lines_;  // a line and how many times
  size_t limit_, bytes_ = 0;
  bool overflowed_ = false;
};

// What the scan step hands to the apply step: the file still open (to be
// re-dated through this very descriptor), what the scan found and the lines
// it wrote. The scan step writes nothing to the console, asks nothing and
// changes nothing, so it may run on any thread.
struct ScannedFile {
  std::unique_ptr<ByteFile> File;  // empty when not opened, or already closed
  bool Closed = false;             // closed by the scan step: nothing to re-date through it
  ArchiveScan Scan;
  std::string FormatTag;  // the scanner that ran; empty when none did
  bool Detected = false;  // the detection let a scanner look (the file stays open)
  int OpenError = 0;      // the file could not be opened: the apply step says so
  std::unique_ptr<GatheredLines> Lines;  // only for a scan run ahead
  // The date a re-date would set, converted to seconds in the run's zone on
  // the scan's thread (CloseIfNotToBeRedated keeps the file open for it).
  PackedDateTime RedateFor = 0;
  int64_t RedateSeconds = 0;
  bool WantStamp = false;  // a journal is kept: the open takes the file's stamp
  FileStamp Stamp;         // what the opened descriptor said of the file
  // The journal's record of the file as far as the scan decides it, and
  // its line's start (PrepareJournalRecord); the record's texts are in the
  // start alone.
  bool Prepared = false;
  JournalRecord Record;
  JournalLineStart LineStart;
};

// The scan step: opens the listed file (relative to its folder, no link
// followed, the regular file listed), detects and scans it through `buffer`,
// writing its lines to `out`. An empty file is not opened.
void ScanListedFile(const MemberRules& rules, ScanBuffer& buffer, LineSink& out, const std::string& dir,
                    const DirEntry& entry, ScannedFile& scanned);

// Closes the scanned file at once when the apply step cannot re-date it
// (`/D`, or the scan found no other date than the file's), so that a scan
// run ahead holds no descriptor it does not need.
void CloseIfNotToBeRedated(const ArchiveRun& run, const DirEntry& entry, ScannedFile& scanned);

// For a journal: the record and line start of a file the scan
// step opened, made on the scan's thread so that the apply step only adds
// the outcome. Nothing for a file not opened.
void PrepareJournalRecord(const DirEntry& entry, ScannedFile& scanned);

// The apply step, on the walk's thread in the walk's order: prints what the
// scan gathered, reports, asks, re-dates through the scanned descriptor,
// closes it and classifies the file. Returns what the scan found.
ArchiveScan ApplyScan(ArchiveRun& run, const std::string& dir, const DirEntry& entry, ScannedFile& scanned);

// The per-file handler of a run on one thread: both steps, the scan's lines
// straight to the console; scans one file the walk found, reports, asks,
// re-dates and classifies it. `dir` is the directory text as the walk holds
// it (ending in '\' or ':', or empty); the file itself is opened through the
// folder the entry was listed in.
// Returns what the scan found (nothing for a file no scanner read).
ArchiveScan ProcessArchive(ArchiveRun& run, const std::string& dir, const DirEntry& entry);

}  // namespace dv
