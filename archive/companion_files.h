#pragma once
#include <string>

namespace dv {

// The files kept beside the program, in program form.
struct CompanionFiles {
  std::string ProgramDir;   // ending in '\'; held whole
  std::string CleanupPath;  // ProgramDir + "ZIP_CLN.CMD"
  std::string WorkPath;     // ProgramDir + "ZIP_WORK"
  std::string ListPath;     // ProgramDir + "DALVOREN.DAT"
};

// The one place their paths are composed.
CompanionFiles FindCompanionFiles();

}  // namespace dv
