#pragma once
// Runs the real dalvoren binary the way a user does: from its own folder (so
// DALVOREN.DAT and ZIP_CLN.CMD belong to one test), with a chosen
// environment and working directory, either with no terminal at all or at a
// pseudo-terminal that the test types into.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "testkit/files.h"

namespace dv::testkit {

// At the terminal: once the output so far holds WaitFor (empty: at once;
// each step searches behind the previous step's find), wait DelayMs more,
// then type Keys. With HoldOutput nothing is read from the terminal during
// that wait, so a program that keeps writing soon blocks, as at a terminal
// whose user has paused it; the keys are typed while it waits.
struct KeyStep {
  std::string WaitFor;
  int DelayMs = 0;
  std::string Keys;
  bool HoldOutput = false;
};

enum class Console {
  None,      // setsid, stdin /dev/null, stdout a pipe: no controlling terminal
  Terminal,  // stdin, stdout and stderr are a pseudo-terminal, the controlling one
  TerminalStdoutToFile,  // as Terminal, but stdout goes to a file
};

struct RunOptions {
  std::vector<std::string> Args;
  // The child's whole environment besides TZ=UTC, LC_ALL=C.UTF-8 and PATH,
  // which an entry here replaces; the sanitizers' options are passed on.
  std::vector<std::pair<std::string, std::string>> Env;
  std::filesystem::path WorkDir;  // empty: the program's folder
  Console Mode = Console::None;
  // Another program to run in place of the binary (the interpreter's copy).
  std::filesystem::path Program;
  // RLIMIT_FSIZE for the child in bytes; negative: none.
  long long FileSizeLimit = -1;
  // RLIMIT_AS for the child in bytes; negative: none.
  long long AddressSpaceLimit = -1;
  std::vector<KeyStep> Keys;
  double TimeoutSeconds = 30;
  // A program that runs the binary (its full path first), e.g. one that
  // drops to another user; the binary and Args follow its words.
  std::vector<std::string> Wrapper;
  // Without a terminal: standard output closed, as by `>&-`.
  bool StdoutClosed = false;
};

struct RunResult {
  std::string Output;  // stdout as bytes (at a terminal: what the terminal showed)
  std::string Errors;  // stderr when it was not the terminal
  int ExitCode = -1;   // -1 when ended by a signal
  bool TimedOut = false;
  bool KeysAllTyped = true;  // every KeyStep's WaitFor was seen
  bool TerminalRestored = true;  // the terminal settings after equal those before
};

// One copy of the binary in its own folder (below the temporary folder, in
// a subfolder of that name when one is given); runs it as often as asked.
class ProgramHarness {
 public:
  explicit ProgramHarness(const std::string& folderName = "");
  const std::filesystem::path& Dir() const { return dir_; }
  // Puts a copy of the clean-up interpreter beside the binary; returns it.
  std::filesystem::path AddInterpreter() const;
  const std::filesystem::path& Binary() const { return binary_; }
  RunResult Run(const RunOptions& options) const;
  RunResult Run(std::vector<std::string> args) const {
    RunOptions options;
    options.Args = std::move(args);
    return Run(options);
  }

 private:
  TempFolder folder_;
  std::filesystem::path dir_;
  std::filesystem::path binary_;
};

// Console lines split at LF, the host's line end (a CR stays in its line,
// where a comparison shows it); a text after the last line end is the last
// element.
std::vector<std::string> SplitLines(const std::string& output);
// The first line beginning with `prefix`, without it; "<missing>" when none.
std::string LineAfter(const std::string& output, const std::string& prefix);
// Each byte below 0x20 and DEL of `output` other than the LF that ends a
// console line, with its offset; empty when there is none.
std::string ControlBytesInsideLines(const std::string& output);

}  // namespace dv::testkit
