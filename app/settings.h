#pragma once
#include <string>

#include "support/packed_date.h"

namespace dv {

// A member date counts when Lower < date <= Upper (signed comparison).
struct DateWindow {
  PackedDateTime Lower = 0x210000;  // 1 January 1980, 00:00:00
  PackedDateTime Upper = 0;         // the moment the command line was read
};

// What the command line decided; fixed for the run, except that a clean-up
// file that cannot be opened clears LogEnabled.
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

extern Settings Config;

}  // namespace dv
