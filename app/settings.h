#pragma once
#include <string>

#include "formats/member_rules.h"

namespace dv {

// What the command line decided; fixed for the run.
struct Settings {
  bool RecurseSubdirs = false;   // /S
  bool AskBeforeChange = false;  // /A
  bool DemoMode = false;         // /D
  bool Verbose = false;          // /V
  bool LogEnabled = false;       // /LO or /LA
  bool LogAppend = false;        // /LA
  bool ExecuteCleanup = false;   // /X
  std::string StartDir;          // empty, or ending in '\' or ':'; held whole
  std::string FileSpec;          // name pattern searched in every directory
  DateWindow Window;
};

}  // namespace dv
