#include "app/program_run.h"

#include <string>

#include "app/command_line.h"
#include "app/settings.h"
#include "app/walk.h"
#include "archive/cleanup_file.h"
#include "archive/ignore_list.h"
#include "archive/process_archive.h"
#include "support/platform.h"

namespace dv {

namespace {
constexpr int64_t kMinimumFreeMemory = 16384;
const char kInterpreter[] = "dalvoren-cmd";
const char* const kBanner = "Dalvoren/2   V1.2 - Archivdatum = neueste Datei im Archiv";

// Runs the clean-up file this run wrote, by its full path: a ZIP_CLN.CMD in
// the current folder may be anyone's. A file this run could not open, or
// could not write whole, is not run at all.
void RunCleanupFile() {
  if (!CleanupFileComplete()) {
    WriteLine(Cleanup.File ? "Kein Execute : ZIP_CLN.CMD unvollst\x84ndig"
                           : "Kein Execute : ZIP_CLN.CMD nicht ge\x94""ffnet");
    return;
  }
  // Without COMSPEC the project's own interpreter, from the program's folder.
  const std::string comspec = GetEnv("COMSPEC");
  const std::string interpreter =
      comspec.empty() ? ProgramFolder() + kInterpreter : HostCommandOf(comspec);
  int status = 0;  // not looked at
  const int error = RunHostProgram(interpreter, {"/C", Cleanup.HostPath}, status);
  if (error != 0) WriteLine("Fehler Execute : " + std::to_string(error));
}

}  // namespace

void ProgramRun() {
  WriteLine(kBanner);
  if (FreeMemory() < kMinimumFreeMemory) EndProcess(0);

  // ReadBuffer is a fixed array; only the ignore list's table is reserved.
  Companions.IgnoreList.reserve(kIgnoreListCapacity);

  ParseCommandLine();
  WriteLine("Path : " + Config.StartDir + Config.FileSpec);

  FileHandler = ProcessArchive;
  if (Config.LogEnabled) OpenCleanupFile();

  WalkDirectory(Config.StartDir, Config.FileSpec);

  if (Config.LogEnabled) {
    CloseCleanupFile();
    if (Cleanup.SuspectCount > 0)
      WriteLine("Anzahl \"suspekter\" Dateien : " + std::to_string(Cleanup.SuspectCount));
  }

  Companions.IgnoreList.clear();
  Companions.IgnoreList.shrink_to_fit();

  if (Config.ExecuteCleanup) RunCleanupFile();
  EndProcess(0);
}

}  // namespace dv
