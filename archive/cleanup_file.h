#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "support/byte_file.h"

namespace dv {

// ZIP_CLN.CMD while the run writes it. The file stays open, and so locked,
// to the end of the run, so that no other run rewrites it while it runs.
struct CleanupLog {
  std::unique_ptr<ByteFile> File;
  std::string HostPath;       // the very file opened
  uint32_t SuspectCount = 0;  // complete CALL lines written in this run
  int64_t End = 0;            // behind the last complete line
  bool Failed = false;        // a write failed: nothing more is written
  bool Closed = false;        // the walk is over
};

extern CleanupLog Cleanup;

// Creates (/LO) or opens for appending (/LA) the clean-up file in the
// companion folder; on failure reports it and clears Config.LogEnabled.
void OpenCleanupFile();
// Writes one CALL line for a suspect archive; nothing without logging. A
// failed write is reported, cut off again, and ends the logging.
void WriteCleanupLine(int reason, const std::string& dir, const std::string& name);
// Ends the writing after the walk; the lock stays until the run ends.
void CloseCleanupFile();
// True when this run opened the file and every line of it was written whole:
// only then may it be run.
bool CleanupFileComplete();

}  // namespace dv
