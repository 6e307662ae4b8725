#pragma once
#include <string>
#include <vector>

#include "formats/member_rules.h"

namespace dv {

// One start path, split: the folder searched and the pattern searched in it
// (and, with /S, in every folder below). Both are held whole and as the user
// typed them, so that an exact name is found before a sibling that differs
// only in case; the texts show them upper-cased.
struct StartPath {
  std::string Dir;       // empty, or ending in '\' or ':'
  std::string FileSpec;  // name pattern searched in every directory
  std::string ShownDir;  // the two as the texts show them
  std::string ShownSpec;
  // The path as it names one thing, shown: "\SRV\X" for the pattern X.*;
  // empty when it holds a wildcard and so is only a pattern.
  std::string Named;
};

// What the command line decided; fixed for the run.
struct Settings {
  bool RecurseSubdirs = false;   // /S
  bool AskBeforeChange = false;  // /A
  bool DemoMode = false;         // /D
  bool Verbose = false;          // /V
  bool LogEnabled = false;       // /LO or /LA
  bool LogAppend = false;        // /LA
  bool ExecuteCleanup = false;   // /X
  std::vector<StartPath> Starts;  // walked one after the other, in this order
  // --journal=FILE and --undo=FILE: host paths as given, and as shown (850);
  // empty when not asked for.
  std::string JournalPath, JournalShown;
  std::string UndoPath, UndoShown;
  DateWindow Window;
};

}  // namespace dv
