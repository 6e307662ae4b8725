#pragma once
// What the portable output gathering (support/output.cpp) asks of the host.
#include <string>

namespace dv {
namespace host {

// Flushes at exit; called once by StartPlatform (implemented portably).
void StartOutput();

// True when standard output is a console or terminal: then every piece is
// written at once.
bool OutputIsTerminal();
// Writes 850 text to standard output in the console's form; a failure is
// silent, since nothing could be shown any more. The text is the host's to
// change on the way (the caller empties it afterwards).
void WriteToOutput(std::string& programText);

}  // namespace host
}  // namespace dv
