#pragma once

#include <string>

#include "app/settings.h"

namespace dv {

// Reads the arguments into settings, shows the usage text (and ends) when no
// start path is given, and splits the start paths.
Settings ParseCommandLine();
// Splits one start path into the directory part and the pattern.
StartPath SplitStartPath(std::string start);
// Prints the usage text and ends with exitCode (0 when it was asked for);
// `full` adds the forms of a start path, the companion folder and the exit
// status (--help).
[[noreturn]] void ShowUsage(int exitCode = 0, bool full = false);

}  // namespace dv
