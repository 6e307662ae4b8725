#pragma once
#include <string>
#include <vector>

namespace dv {

constexpr size_t kIgnoreListCapacity = 100;

// The files kept beside the program (or in DALVOREN_HOME), and the names the
// user wants ignored.
struct CompanionFiles {
  std::string HostDir;      // the companion folder as the host names it, ending in '/'
  std::string ProgramDir;   // the same in program form, ending in '\'; held whole, for texts
  std::string CleanupPath;  // ProgramDir + "ZIP_CLN.CMD"
  std::string WorkPath;     // ProgramDir + "ZIP_WORK"
  std::vector<std::string> IgnoreList;  // upper-case names, file order, at most 100
};

extern CompanionFiles Companions;

// The companion folder: DALVOREN_HOME when set, else the program's own.
std::string CompanionHostDir();
// Sets the companion paths; called by LoadIgnoreList.
void ComposeCompanionPaths();
// Composes the companion paths and reads DALVOREN.DAT in the companion folder.
void LoadIgnoreList();

}  // namespace dv
