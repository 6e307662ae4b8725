#include "app/program_run.h"

#include <string>

#include "app/command_line.h"
#include "app/prompt.h"
#include "app/settings.h"
#include "app/walk.h"
#include "archive/cleanup_file.h"
#include "archive/companion_files.h"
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
void RunCleanupFile(const CleanupLog& cleanup) {
  if (cleanup.Refused) return;  // said once, when the file was not opened
  if (!CleanupFileComplete(cleanup)) {
    WriteLine(cleanup.File ? "Kein Execute : ZIP_CLN.CMD unvollst\x84ndig"
                           : "Kein Execute : ZIP_CLN.CMD nicht ge\x94""ffnet");
    return;
  }
  // Without COMSPEC the project's own interpreter, from the program's folder.
  const std::string comspec = GetEnv("COMSPEC");
  const std::string interpreter =
      comspec.empty() ? ProgramFolder() + kInterpreter : HostCommandOf(comspec);
  int status = 0;  // not looked at
  const int error = RunHostProgram(interpreter, {"/C", cleanup.HostPath}, status);
  if (error != 0) WriteLine("Fehler Execute : " + std::to_string(error));
}

}  // namespace

void ProgramRun() {
  WriteLine(kBanner);
  if (FreeMemory() < kMinimumFreeMemory) EndProcess(0);

  Settings config = ParseCommandLine();
  const CompanionFiles companions = FindCompanionFiles();
  std::vector<std::string> ignoreList = LoadIgnoreList(companions);
  WriteLine("Path : " + config.StartDir + config.FileSpec);

  CleanupLog cleanup;
  cleanup.Enabled = config.LogEnabled;
  cleanup.WorkPath = companions.WorkPath;
  if (cleanup.Enabled) OpenCleanupFile(cleanup, companions, config.LogAppend);

  TerminalQuestion terminal;
  ArchiveRun run;
  run.AskBeforeChange = config.AskBeforeChange;
  run.DemoMode = config.DemoMode;
  run.Rules.Window = config.Window;
  run.Rules.Verbose = config.Verbose;
  run.Rules.IgnoreList = &ignoreList;
  run.Ask = &terminal;
  run.Cleanup = &cleanup;
  WalkDirectory(config.StartDir, config.FileSpec, config.RecurseSubdirs,
                [&run](const std::string& dir, const DirEntry& entry) { ProcessArchive(run, dir, entry); });

  if (cleanup.Enabled) {  // cleared when the file could not be opened
    CloseCleanupFile(cleanup);
    if (cleanup.SuspectCount > 0)
      WriteLine("Anzahl \"suspekter\" Dateien : " + std::to_string(cleanup.SuspectCount));
  }

  // Given back before another program runs.
  ignoreList.clear();
  ignoreList.shrink_to_fit();

  if (config.ExecuteCleanup) RunCleanupFile(cleanup);
  EndProcess(cleanup.Refused ? 1 : 0);
}

}  // namespace dv
