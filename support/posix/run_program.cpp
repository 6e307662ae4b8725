// Running another program directly (no shell) and waiting for it. The
// terminal is handed over in the state it had before the run.
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <vector>

#include "support/platform.h"
#include "support/posix/host.h"

extern char** environ;

namespace dv {

std::string HostCommandOf(const std::string& program) {
  // With a separator it is a path in program form; without one, PATH finds it.
  const bool hasSeparator = program.find_first_of("\\/:") != std::string::npos;
  return hasSeparator ? HostPathOf(program) : host::ToHostText(program);
}

int RunHostProgram(const std::string& hostFile, const std::vector<std::string>& arguments,
                   int& status) {
  FlushOutput();
  status = 0;
  if (hostFile.empty()) return ENOENT;
  std::vector<std::string> words{hostFile};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);

  // As the shell's own system() does: while the program runs, Ctrl-C and
  // Ctrl-\ are its business, and this run goes on afterwards. The program
  // itself starts with the default actions, also for a file-size limit this
  // run chose to meet as a failed write.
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
  sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

  host::RestoreTerminal();
  pid_t pid = 0;
  const int error = hostFile.find('/') == std::string::npos
                        ? posix_spawnp(&pid, hostFile.c_str(), nullptr, &attr, argv.data(), environ)
                        : posix_spawn(&pid, hostFile.c_str(), nullptr, &attr, argv.data(), environ);
  if (error == 0) {
    int waited = 0;
    while (waitpid(pid, &waited, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(waited)) status = WEXITSTATUS(waited);
    else if (WIFSIGNALED(waited)) status = 128 + WTERMSIG(waited);
  }
  host::RetakeTerminal();
  posix_spawnattr_destroy(&attr);
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  return error;
}

}  // namespace dv
