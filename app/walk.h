#pragma once
#include <functional>
#include <string>

#include "support/platform.h"

namespace dv {

// What the walk calls for every file; ProcessArchive in a run.
using FileHandler = std::function<void(const std::string& dir, const DirEntry& entry)>;

// What a walk met that decides how the run ends.
struct WalkResult {
  bool Failed = false;        // a folder could not be opened or read; its line was printed
  bool StartMissing = false;  // the start folder is not there; nothing was printed
  bool StartListed = false;   // the start folder could be read
  bool StartMatched = false;  // the start folder held an entry of the pattern, file or folder
};

// Hands every file of `dir` matching `fileSpec` to `handle`, then (with
// `recurse`) walks each subdirectory depth first. A key press asks
// "Abbrechen ?". The texts show the start folder as `shownDir`, and the
// handler is given the folders below it so.
WalkResult WalkDirectory(const std::string& dir, const std::string& fileSpec, bool recurse,
                         const FileHandler& handle, const std::string& shownDir);
inline WalkResult WalkDirectory(const std::string& dir, const std::string& fileSpec, bool recurse,
                                const FileHandler& handle) {
  return WalkDirectory(dir, fileSpec, recurse, handle, dir);
}

}  // namespace dv
