#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "support/byte_file.h"

namespace dv {

// ZIP_CLN.CMD while the run writes it.
struct CleanupLog {
  std::unique_ptr<ByteFile> File;
  uint32_t SuspectCount = 0;  // CALL lines written in this run
};

extern CleanupLog Cleanup;

// Creates (/LO) or opens for appending (/LA) the clean-up file; on failure
// reports it and clears Config.LogEnabled.
void OpenCleanupFile();
// Writes one CALL line for a suspect archive; nothing without logging.
void WriteCleanupLine(int reason, const std::string& dir, const std::string& name);
// Closes the file after the walk.
void CloseCleanupFile();

}  // namespace dv
