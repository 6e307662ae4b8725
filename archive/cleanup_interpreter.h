#pragma once
#include <string>
#include <vector>

namespace dv {

// Runs a clean-up file as written by this program: "@ECHO OFF", REM lines,
// empty lines, and CALL lines (an '@' in front allowed) that call ZIP_WORK
// with a reason, a folder and a name. Each CALL runs ZIP_WORK directly (no
// shell) with the reason, the folder's host path ending in '/' and the
// file's host name: the exact place of the "REM @" comment in front of it,
// reached without following a link, when the CALL line is what the program
// writes for that place; without a comment, the one entry its text fits.
// The file must still be what the reason says (1: an empty regular file,
// else a regular file). Any other line, a line that does not match its
// comment, and one whose names fit no entry or more than one, is reported
// with its number and not run. Returns the exit status of
// the last call that failed (1 for a line not run), 0 when all succeeded,
// 2 when the file cannot be read.
int RunCleanupCommands(const std::string& hostPath);

// A CALL line as the interpreter reads it, with the comment in front of it.
struct CleanupCall {
  std::string Work;       // ZIP_WORK's program-form path
  char Reason = 0;        // '1' to '4'
  std::string Dir, Name;  // the folder and name as the line's 850 text
  bool Exact = false;     // a comment names the place
  std::string Start, Below, HostName;  // that place, host text
};
// Reads the text behind "CALL" and the comment line in front of it (nullptr
// when there is none). False, with the reason in program text, for a line
// the program does not write, a comment it cannot read, and a CALL line
// that is not what the program writes for the comment's place.
bool ReadCleanupCall(const std::string& text, const std::string* comment, CleanupCall& call,
                     std::string& problem);

}  // namespace dv
