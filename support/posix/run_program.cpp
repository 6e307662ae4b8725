// Running another program directly (no shell) and waiting for it. The
// terminal is handed over in the state it had before the run.
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <vector>

#include "support/blank_words.h"
#include "support/platform.h"
#include "support/posix/host.h"

extern char** environ;

namespace dv {

int RunProgram(const std::string& program, const std::string& arguments) {
  FlushOutput();
  if (program.empty()) return ENOENT;
  // With a separator it is a path in program form; without one, PATH finds it.
  const bool hasSeparator = program.find_first_of("\\/:") != std::string::npos;
  const std::string file = hasSeparator ? HostPathOf(program) : host::ToHostText(program);

  std::vector<std::string> words{file};
  AppendBlankWords(host::ToHostText(arguments), words);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);

  // As the shell's own system() does: while the program runs, Ctrl-C and
  // Ctrl-\ are its business, and this run goes on afterwards. The program
  // itself starts with the default actions.
  struct sigaction ignore {}, oldInt {}, oldQuit {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &oldInt);
  sigaction(SIGQUIT, &ignore, &oldQuit);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  if (oldInt.sa_handler != SIG_IGN) sigaddset(&defaults, SIGINT);
  if (oldQuit.sa_handler != SIG_IGN) sigaddset(&defaults, SIGQUIT);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

  host::RestoreTerminal();
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, file.c_str(), nullptr, &attr, argv.data(), environ);
  if (error == 0) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  host::RetakeTerminal();
  posix_spawnattr_destroy(&attr);
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  return error;
}

}  // namespace dv
