#pragma once
#include <string>

#include "support/platform.h"

namespace dv {

using FileHandlerFn = void (*)(const std::string& dir, const DirEntry& entry);

// The routine the walk calls for every file; ProcessArchive in a run.
extern FileHandlerFn FileHandler;

// Hands every file of `dir` matching `fileSpec` to FileHandler, then (with
// /S) walks each subdirectory depth first. A key press asks "Abbrechen ?".
void WalkDirectory(const std::string& dir, const std::string& fileSpec);

}  // namespace dv
