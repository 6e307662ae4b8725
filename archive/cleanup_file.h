#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "support/byte_file.h"

namespace dv {

// ZIP_CLN.CMD while the run writes it.
struct CleanupLog {
  bool Enabled = false;   // /LO or /LA, and the file could be opened
  std::string WorkPath;   // the work script every CALL line names
  std::unique_ptr<ByteFile> File;
  uint32_t SuspectCount = 0;  // CALL lines written in this run
};

// Creates, or with `append` opens for appending, the clean-up file at
// `path` (program form); on failure reports it and clears log.Enabled.
void OpenCleanupFile(CleanupLog& log, const std::string& path, bool append);
// Writes one CALL line for a suspect archive; nothing unless enabled.
void WriteCleanupLine(CleanupLog& log, int reason, const std::string& dir, const std::string& name);
// Closes the file after the walk.
void CloseCleanupFile(CleanupLog& log);

}  // namespace dv
