#pragma once
#include <string>

namespace dv {

// Runs a clean-up file as written by this program: "@ECHO OFF", REM lines,
// empty lines, and CALL lines that call ZIP_WORK with a reason, a folder and
// a name. Each CALL runs ZIP_WORK directly (no shell) with the reason, the
// folder's host path ending in '/' and the file's host name, found again
// exactly; any other line, and a line whose names fit no file or more than
// one, is reported with its number and not run. Returns the exit status of
// the last call that failed (1 for a line not run), 0 when all succeeded,
// 2 when the file cannot be read.
int RunCleanupCommands(const std::string& hostPath);

}  // namespace dv
