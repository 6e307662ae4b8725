#pragma once

namespace dv {

// Reads the arguments into Config, shows the usage text (and ends) when no
// start path is given, splits the start path and loads the ignore list.
void ParseCommandLine();
// Splits Config.StartDir into the directory part and Config.FileSpec.
void SplitStartPath();
[[noreturn]] void ShowUsage();

}  // namespace dv
