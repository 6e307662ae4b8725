#pragma once

namespace dv {

// Reads the arguments into Config, shows the usage text (and ends) when no
// start path is given, and splits the start path.
void ParseCommandLine();
// Splits Config.StartDir into the directory part and Config.FileSpec.
void SplitStartPath();
[[noreturn]] void ShowUsage();

}  // namespace dv
