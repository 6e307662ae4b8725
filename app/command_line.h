#pragma once

#include "app/settings.h"

namespace dv {

// Reads the arguments into settings, shows the usage text (and ends) when no
// start path is given, and splits the start path.
Settings ParseCommandLine();
// Splits config.StartDir into the directory part and config.FileSpec.
void SplitStartPath(Settings& config);
[[noreturn]] void ShowUsage();

}  // namespace dv
