#pragma once
#include <string>

namespace dv {

constexpr char kCleanupFileName[] = "ZIP_CLN.CMD";
constexpr char kIgnoreListName[] = "DALVOREN.DAT";
constexpr char kWorkScriptName[] = "ZIP_WORK";

// The files kept beside the program, in DALVOREN_HOME, or in the user's own
// folder.
struct CompanionFiles {
  std::string HostDir;      // the companion folder as the host names it, ending in '/'
  std::string ProgramDir;   // the same in program form, ending in '\'; held whole, for texts
  std::string CleanupPath;  // ProgramDir + "ZIP_CLN.CMD"
  std::string WorkPath;     // ProgramDir + "ZIP_WORK"
  std::string ListPath;     // ProgramDir + "DALVOREN.DAT"
  bool BesideProgram = false;  // the program's own folder
  bool PerUser = false;        // the user's own folder, made when a file must be written there
};

// The one place the companion folder is chosen and its paths composed:
// DALVOREN_HOME when set; else the program's own folder when it holds
// DALVOREN.DAT or ZIP_WORK or the user may write it (a portable install);
// else, where the host has one, the user's own folder (Linux:
// $XDG_CONFIG_HOME/dalvoren). The files themselves are reached through
// HostDir; the program-form paths, where a character 850 lacks is a
// placeholder, only name them in texts.
CompanionFiles FindCompanionFiles();
// Makes the user's own companion folder when it is missing, open to the user
// alone; nothing for any other companion folder. 0 when the folder is there.
int MakeCompanionFolder(const CompanionFiles& files);

}  // namespace dv
