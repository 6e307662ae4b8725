#pragma once

namespace dv {

// Reads the arguments into Config, shows the usage text (and ends) when no
// start path is given, splits the start path and loads the ignore list.
void ParseCommandLine();
// Splits Config.StartDir into the directory part and Config.FileSpec.
void SplitStartPath();
// Prints the usage text and ends with exitCode (0 when it was asked for).
[[noreturn]] void ShowUsage(int exitCode = 0);

}  // namespace dv
