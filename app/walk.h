#pragma once
#include <functional>
#include <string>

#include "support/platform.h"

namespace dv {

// What the walk calls for every file; ProcessArchive in a run.
using FileHandler = std::function<void(const std::string& dir, const DirEntry& entry)>;

// Hands every file of `dir` matching `fileSpec` to `handle`, then (with
// `recurse`) walks each subdirectory depth first. A key press asks
// "Abbrechen ?".
void WalkDirectory(const std::string& dir, const std::string& fileSpec, bool recurse,
                   const FileHandler& handle);

}  // namespace dv
