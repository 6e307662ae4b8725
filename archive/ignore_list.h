#pragma once
#include <string>
#include <vector>

namespace dv {

constexpr size_t kIgnoreListCapacity = 100;

// The files kept beside the program, and the names the user wants ignored.
struct CompanionFiles {
  std::string ProgramDir;   // program form, ending in '\'; held whole
  std::string CleanupPath;  // ProgramDir + "ZIP_CLN.CMD"
  std::string WorkPath;     // ProgramDir + "ZIP_WORK"
  std::vector<std::string> IgnoreList;  // upper-case names, file order, at most 100
};

extern CompanionFiles Companions;

// Composes the companion paths and reads DALVOREN.DAT beside the program.
void LoadIgnoreList();

}  // namespace dv
