#include "app/program_run.h"

#include <memory>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/prompt.h"
#include "app/scan_ahead.h"
#include "app/settings.h"
#include "app/undo_run.h"
#include "app/walk.h"
#include "archive/cleanup_file.h"
#include "archive/companion_files.h"
#include "archive/ignore_list.h"
#include "archive/journal.h"
#include "archive/process_archive.h"
#include "support/platform.h"

namespace dv {

namespace {
constexpr int64_t kMinimumFreeMemory = 16384;
constexpr int kRefusedExitCode = 2;  // a command line the program will not run
const char kInterpreter[] = "dalvoren-cmd";
const char* const kBanner = "Dalvoren/2   V1.2 - Archivdatum = neueste Datei im Archiv";

// Runs the clean-up file this run wrote, by its full path: a ZIP_CLN.CMD in
// the current folder may be anyone's. A file this run could not open, or
// could not write whole, is not run at all. False when the interpreter
// could not be started.
bool RunCleanupFile(const CleanupLog& cleanup) {
  if (cleanup.Refused) return true;  // said once, when the file was not opened, and counted
  if (!CleanupFileComplete(cleanup)) {
    WriteLine(cleanup.File ? "Kein Execute : ZIP_CLN.CMD unvollst\x84ndig"
                           : "Kein Execute : ZIP_CLN.CMD nicht ge\x94""ffnet");
    return true;  // the failure was the file's, already counted
  }
  // Without COMSPEC the project's own interpreter, from the program's folder.
  const std::string comspec = GetEnv("COMSPEC");
  const std::string interpreter =
      comspec.empty() ? ProgramFolder() + kInterpreter : HostCommandOf(comspec);
  // COMSPEC without the user's AutoRun commands and without delayed
  // expansion, under which a '!' in a name would be taken for a variable.
  std::vector<std::string> arguments;
  if (!comspec.empty()) arguments = {"/D", "/V:OFF"};
  arguments.push_back("/C");
  arguments.push_back(cleanup.HostPath);
  int status = 0;  // not looked at
  // The file stays open, others may read it but not write it, until the
  // interpreter returns: cmd.exe opens it again for every line.
  const int error = RunHostProgram(interpreter, arguments, status);
  if (error != 0) WriteLine("Fehler Execute : " + std::to_string(error));
  return error == 0;
}

// The clean-up file, opened when the first start path has been shown; the
// user's own companion folder is made for it first.
void OpenCleanup(CleanupLog& cleanup, const CompanionFiles& companions, bool append) {
  if (const int error = MakeCompanionFolder(companions)) {
    WriteLine("Error Open (" + std::to_string(error) + "): " + companions.CleanupPath);
    cleanup.Enabled = false;
    return;
  }
  OpenCleanupFile(cleanup, companions, append);
}

// A start path that names nothing at all gets a line of its own: the walk
// would otherwise end in silence. A pattern in an existing folder may match
// nothing, and with /S a name is a pattern searched in every folder.
bool ReportUnmatchedStart(const StartPath& start, const WalkResult& walked, bool recurse,
                          const std::string& shownDir) {
  const char* const kNotFound = "   Error Open (IO : 2)";
  if (walked.StartMissing) {
    WriteLine(shownDir + kNotFound);
    return true;
  }
  // A folder that could not be read has had its own line.
  if (!walked.StartListed || walked.StartMatched || start.Named.empty() || recurse) return false;
  WriteLine(start.Named + kNotFound);
  return true;
}

// The journal asked for, made new before anything is walked: one that is
// there already (or a link) is never written over.
void CreateJournal(Journal& journal, const Settings& config) {
  if (config.JournalPath.empty()) return;
  int error = 0;
  if (journal.Create(config.JournalPath, config.JournalShown, error)) return;
  if (IsExisting(error)) {
    WriteLine("Journal existiert schon : " + config.JournalShown);
    EndProcess(kRefusedExitCode);
  }
  WriteLine("Error Open (" + std::to_string(error) + "): " + config.JournalShown);
  EndProcess(1);
}

// The journal's closing line; false when it or an earlier line failed.
bool FinishJournal(Journal& journal, const Settings& config, bool walked) {
  if (!journal.Open()) return true;
  JournalSummary summary;
  for (const HostWord& word : HostArguments()) summary.CommandLine.push_back(word.Text);
  summary.TimeZone = TimeZoneName();
  summary.HasWindow = walked;
  summary.Window = config.Window;
  return journal.Finish(summary);
}

// A journal that could not be written ends the run at once: the clean-up
// file keeps the lines written so far and is not run.
[[noreturn]] void EndBroken(CleanupLog& cleanup, Journal& journal, const Settings& config) {
  if (cleanup.Enabled) CloseCleanupFile(cleanup);
  FinishJournal(journal, config, true);
  EndProcess(1);
}

}  // namespace

void ProgramRun() {
  WriteLine(kBanner);
  if (FreeMemory() < kMinimumFreeMemory) EndProcess(0);

  Settings config = ParseCommandLine();
  Journal journal;
  CreateJournal(journal, config);
  if (!config.UndoPath.empty()) {
    const int status = UndoRun(config, journal.Open() ? &journal : nullptr);
    const bool journalled = FinishJournal(journal, config, false);
    EndProcess(status != 0 || !journalled ? 1 : 0);
  }
  const CompanionFiles companions = FindCompanionFiles();
  std::vector<std::string> ignoreList = LoadIgnoreList(companions);

  CleanupLog cleanup;
  cleanup.Enabled = config.LogEnabled;
  cleanup.WorkPath = companions.WorkPath;

  TerminalQuestion terminal;
  ArchiveRun run;
  run.AskBeforeChange = config.AskBeforeChange;
  run.DemoMode = config.DemoMode;
  run.Rules.Window = config.Window;
  run.Rules.Verbose = config.Verbose;
  run.Rules.IgnoreList = &ignoreList;
  run.Ask = &terminal;
  run.Cleanup = &cleanup;
  if (journal.Open()) {
    run.Record = &journal;
    run.JournalBroken = [&] { EndBroken(cleanup, journal, config); };
  }
  // Anything that could not be handled makes the exit status 1; suspects
  // are no failure.
  bool failed = false;
  const ScanAheadPlan plan = PlanScanAhead();
  for (size_t i = 0; i < config.Starts.size(); ++i) {
    const StartPath& start = config.Starts[i];
    const std::string& shownDir = start.ShownDir;
    WriteLine("Path : " + shownDir + start.ShownSpec);
    if (i == 0 && cleanup.Enabled) OpenCleanup(cleanup, companions, config.LogAppend);
    // With workers, they scan ahead and this thread applies each file in
    // the walk's order; without, it does both, file by file.
    std::unique_ptr<ScanAhead> ahead;
    if (plan.Workers > 0) ahead = std::make_unique<ScanAhead>(run, plan);
    const WalkResult walked = WalkDirectory(
        start.Dir, start.FileSpec, config.RecurseSubdirs,
        [&run](const std::string& dir, const DirEntry& entry) { ProcessArchive(run, dir, entry); }, shownDir,
        ahead.get());
    ahead.reset();
    if (walked.Failed) failed = true;
    if (ReportUnmatchedStart(start, walked, config.RecurseSubdirs, shownDir)) failed = true;
  }
  if (run.Failed) failed = true;
  // Error Open or Error Write of ZIP_CLN.CMD.
  if (config.LogEnabled && !CleanupFileComplete(cleanup)) failed = true;

  if (cleanup.Enabled) {  // cleared when the file could not be opened
    CloseCleanupFile(cleanup);
    if (cleanup.SuspectCount > 0)
      WriteLine("Anzahl \"suspekter\" Dateien : " + std::to_string(cleanup.SuspectCount));
    if (cleanup.LeftOut > 0) {
      WriteLine("Nicht im Logfile (kein 8.3-Name) : " + std::to_string(cleanup.LeftOut));
      failed = true;  // suspects the clean-up file does not hand on
    }
  }

  // Given back before another program runs.
  ignoreList.clear();
  ignoreList.shrink_to_fit();

  if (cleanup.Refused) failed = true;
  if (!FinishJournal(journal, config, true)) failed = true;
  if (config.ExecuteCleanup && !RunCleanupFile(cleanup)) failed = true;
  EndProcess(failed ? 1 : 0);
}

}  // namespace dv
