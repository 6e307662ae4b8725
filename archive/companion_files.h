#pragma once
#include <string>

namespace dv {

constexpr char kCleanupFileName[] = "ZIP_CLN.CMD";
constexpr char kIgnoreListName[] = "DALVOREN.DAT";

// The files kept beside the program, or in DALVOREN_HOME.
struct CompanionFiles {
  std::string HostDir;      // the companion folder as the host names it, ending in '/'
  std::string ProgramDir;   // the same in program form, ending in '\'; held whole, for texts
  std::string CleanupPath;  // ProgramDir + "ZIP_CLN.CMD"
  std::string WorkPath;     // ProgramDir + "ZIP_WORK"
  std::string ListPath;     // ProgramDir + "DALVOREN.DAT"
};

// The companion folder: DALVOREN_HOME when set, else the program's own.
std::string CompanionHostDir();
// The one place the companion paths are composed. The files themselves are
// reached through HostDir; the program-form paths, where a character 850
// lacks is a placeholder, only name them in texts.
CompanionFiles FindCompanionFiles();

}  // namespace dv
