#pragma once

#include "app/settings.h"

namespace dv {

// Reads the arguments into settings, shows the usage text (and ends) when no
// start path is given, and splits the start path.
Settings ParseCommandLine();
// Splits config.StartDir into the directory part and config.FileSpec.
void SplitStartPath(Settings& config);
// Prints the usage text and ends with exitCode (0 when it was asked for).
[[noreturn]] void ShowUsage(int exitCode = 0);

}  // namespace dv
