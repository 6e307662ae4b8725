#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "archive/companion_files.h"
#include "support/byte_file.h"
#include "support/platform.h"

namespace dv {

// ZIP_CLN.CMD while the run writes it. The file stays open, and so locked,
// to the end of the run, so that no other run rewrites it while it runs.
struct CleanupLog {
  bool Enabled = false;       // /LO or /LA, and the file could be opened
  std::string WorkPath;       // the work script every CALL line names
  std::string ShownPath;      // the file's program-form path, for texts
  std::unique_ptr<ByteFile> File;
  std::string HostPath;       // the very file opened
  uint32_t SuspectCount = 0;  // complete CALL lines written in this run
  uint32_t LeftOut = 0;       // suspects not written: cmd.exe could not be given their name
  int64_t End = 0;            // behind the last complete line
  bool Failed = false;        // a write failed: nothing more is written
  bool Closed = false;        // the walk is over
  bool Refused = false;       // the companion folder cannot be named in a CALL line
};

// Creates, or with `append` opens for appending, the clean-up file in the
// companion folder; on failure reports it and clears log.Enabled. A
// companion folder that a CALL line cannot name exactly is refused first
// (one line, log.Refused): ZIP_WORK is named by its path. Where cmd.exe runs
// the file, a companion folder it could misread is named by its short name
// (log.WorkPath changes), and refused only without one.
void OpenCleanupFile(CleanupLog& log, const CompanionFiles& companions, bool append);
// Writes one CALL line for a suspect archive, the comment with its exact
// place in front; nothing unless enabled. Where cmd.exe runs the file, a
// folder or name it could misread is written by its 8.3 short name; without
// one the suspect is left out (one line, log.LeftOut). `dir` is the folder
// text as the walk holds it, `entry` the listed archive. A failed write is
// reported, cut off again, and ends the logging.
void WriteCleanupLine(CleanupLog& log, int reason, const std::string& dir, const DirEntry& entry);
// Ends the writing after the walk; the lock stays until the log goes.
void CloseCleanupFile(CleanupLog& log);
// True when the file was opened and every line of it was written whole:
// only then may it be run.
bool CleanupFileComplete(const CleanupLog& log);

}  // namespace dv
