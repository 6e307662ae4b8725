#pragma once
#include <memory>
#include <string>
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
  bool Failed = false;            // set when an Error Open or Error Redate line was printed
  // One buffer for every file, on the heap, so that a read past its end is
  // caught by the address sanitizer's redzones.
  std::unique_ptr<ScanBuffer> Buffer = std::make_unique<ScanBuffer>();
};

// The per-file handler: scans one file the walk found, reports, asks,
// re-dates and classifies it. `dir` is the directory text as the walk holds
// it (ending in '\' or ':', or empty); the file itself is opened through the
// folder the entry was listed in.
// Returns what the scan found (nothing for a file no scanner read).
ArchiveScan ProcessArchive(ArchiveRun& run, const std::string& dir, const DirEntry& entry);

}  // namespace dv
