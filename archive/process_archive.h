#pragma once
#include <string>

#include "support/platform.h"

namespace dv {

// The per-file handler: scans one file the walk found, reports, asks,
// re-dates and classifies it. `dir` is the directory text as the walk holds
// it (ending in '\' or ':', or empty); entry.HostPath names the file itself.
void ProcessArchive(const std::string& dir, const DirEntry& entry);

}  // namespace dv
