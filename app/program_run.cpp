/*
 * Drives one run from banner to process end. The parsed command line sets Config, the walk passes
 * matching files to ProcessArchive, and suspects found on the way go to the clean-up file, which
 * may be executed last.
 */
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
const char* const kBanner = "Dalvoren/2   V1.2 - Archivdatum = neueste Datei im Archiv";
}  // namespace

void ProgramRun() {
  WriteLine(kBanner);
  if (FreeMemory() < kMinimumFreeMemory) EndProcess(0);

  // ReadBuffer is a fixed array; only the ignore list's table is reserved.
  Companions.IgnoreList.reserve(kIgnoreListCapacity);

  ParseCommandLine();
  WriteLine("Path : " + Config.StartDir + Config.FileSpec);

  FileHandler = ProcessArchive;
  // Needs the CleanupPath that ParseCommandLine has composed through LoadIgnoreList; a failed open
  // clears LogEnabled, hence the second test below.
  if (Config.LogEnabled) OpenCleanupFile();

  WalkDirectory(Config.StartDir, Config.FileSpec);

  if (Config.LogEnabled) {
    // Must be closed before COMSPEC runs it.
    CloseCleanupFile();
    if (Cleanup.SuspectCount > 0)
      WriteLine("Anzahl \"suspekter\" Dateien : " + std::to_string(Cleanup.SuspectCount));
  }

  Companions.IgnoreList.clear();
  Companions.IgnoreList.shrink_to_fit();

  if (Config.ExecuteCleanup) {
    const int error = RunProgram(GetEnv("COMSPEC"), " /C ZIP_CLN.CMD");
    if (error != 0) WriteLine("Fehler Execute : " + std::to_string(error));
  }
  EndProcess(0);
}

}  // namespace dv
