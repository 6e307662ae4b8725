// The harness drives processes and terminals, so unlike the program's own
// code it talks to the host directly.
#include "testkit/program_harness.h"
#include "testkit/files.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <thread>

#if !defined(DALVOREN_BINARY) || !defined(DALVOREN_CMD_BINARY)
#error "DALVOREN_BINARY and DALVOREN_CMD_BINARY must name the built programs"
#endif

namespace fs = std::filesystem;

namespace dv::testkit {

// --- output helpers ------------------------------------------------------------

std::vector<std::string> SplitLines(const std::string& output) {
  // A last line without its newline still counts, while a closing newline adds no empty line:
  // "a\n\nb" and "a\n\nb\n" both give a, an empty line and b.
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t at; (at = output.find('\n', from)) != std::string::npos; from = at + 1)
    lines.push_back(output.substr(from, at - from));
  if (from < output.size()) lines.push_back(output.substr(from));
  return lines;
}

std::string LineAfter(const std::string& output, const std::string& prefix) {
  // The first matching line wins. A line that is just the prefix gives an empty string, which the
  // fallback text keeps apart from no match.
  for (const std::string& line : SplitLines(output))
    if (line.compare(0, prefix.size(), prefix) == 0) return line.substr(prefix.size());
  return "<missing>";
}

// Empty when there are none; a tab in "a\tb" gives "byte 9 at 1; ". Carriage returns are reported
// too, while bytes from 0x80 up pass, so UTF-8 text does.
std::string ControlBytesInsideLines(const std::string& output) {
  std::string found;
  for (size_t i = 0; i < output.size(); ++i) {
    const auto b = static_cast<unsigned char>(output[i]);
    if ((b < 0x20 && b != '\n') || b == 0x7F)
      found += "byte " + std::to_string(b) + " at " + std::to_string(i) + "; ";
  }
  return found;
}

// --- running -------------------------------------------------------------------

namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> ChildEnvironment(const RunOptions& options) {
  // Starts from fixed values instead of this process's environment, so that the zone, locale and
  // path of the host do not change a run. Only the sanitizer options are passed on, and
  // options.Env comes last, so it can replace any of them.
  std::map<std::string, std::string> env = {
      {"TZ", "UTC"}, {"LC_ALL", "C.UTF-8"}, {"PATH", "/usr/local/bin:/usr/bin:/bin"}};
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* value = std::getenv(name)) env[name] = value;
  for (const auto& [name, value] : options.Env) env[name] = value;
  std::vector<std::string> list;
  for (const auto& [name, value] : env) list.push_back(name + "=" + value);
  return list;
}

// The pointers lead into the strings themselves, so `texts` must outlive the result and stay
// unchanged. The closing null is the end mark execve needs.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& t : texts) pointers.push_back(t.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Only async-signal-safe calls between fork and exec.
[[noreturn]] void ExecChild(const fs::path& workDir, char* const* argv, char* const* envp) {
  // These codes reach the caller as ordinary exit codes: 126 when the working folder cannot be
  // entered, 127 when the program cannot be started.
  if (chdir(workDir.c_str()) != 0) _exit(126);
  execve(argv[0], argv, envp);
  _exit(127);
}

void AppendAvailable(int fd, std::string& into, bool& open) {
  char chunk[4096];
  // Reads once per call, since a second read could block. Zero bytes or a lasting error ends the
  // stream; an interrupted read leaves it open for the next pass.
  const ssize_t got = read(fd, chunk, sizeof chunk);
  if (got > 0)
    into.append(chunk, static_cast<size_t>(got));
  else if (got == 0 || (errno != EINTR && errno != EAGAIN))
    open = false;
}

bool SameSettings(const termios& a, const termios& b) {
  // Compared field by field, because the structure may contain padding; the line speeds are left
  // out.
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// A program ended by a signal has no exit code and gives -1.
int ExitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// Types the key steps as their texts appear, and tells when the time is up.
class KeyTyper {
 public:
  // Keeps a reference to the steps, so they must outlive the typer.
  KeyTyper(const std::vector<KeyStep>& steps, int master) : steps_(steps), master_(master) {}

  void Advance(const std::string& shown) {
    while (next_ < steps_.size()) {
      const KeyStep& step = steps_[next_];
      if (!waiting_) {
        // The search goes on behind the last match, so two steps that wait for the same prompt
        // need it to appear twice. `shown` is therefore expected to grow at its end.
        const size_t at = shown.find(step.WaitFor, searchFrom_);
        if (at == std::string::npos) return;
        searchFrom_ = at + step.WaitFor.size();
        due_ = Clock::now() + std::chrono::milliseconds(step.DelayMs);
        waiting_ = true;
      }
      // Returns instead of sleeping, so that Run keeps collecting output and watching the deadline
      // during the delay.
      if (Clock::now() < due_) return;
      // On a failed write the step stays current and is tried again at the next call.
      if (!step.Keys.empty() && write(master_, step.Keys.data(), step.Keys.size()) < 0) return;
      waiting_ = false;
      ++next_;
    }
  }
  bool AllTyped() const { return next_ == steps_.size(); }
  // waiting_ is set only while next_ names a step, so testing it first keeps the index in range.
  bool Holding() const { return waiting_ && steps_[next_].HoldOutput; }

 private:
  const std::vector<KeyStep>& steps_;
  int master_;
  size_t next_ = 0;
  size_t searchFrom_ = 0;
  bool waiting_ = false;  // the step's text has shown; its keys are due at due_
  Clock::time_point due_{};
};

}  // namespace

ProgramHarness::ProgramHarness(const std::string& folderName)
    : dir_(folderName.empty() ? folder_.Path() : folder_.MakeDir(folderName)) {
  binary_ = dir_ / "dalvoren";
  fs::copy_file(DALVOREN_BINARY, binary_);
  fs::permissions(binary_, fs::perms::owner_all, fs::perm_options::add);
}

fs::path ProgramHarness::AddInterpreter() const {
  const fs::path copy = dir_ / "dalvoren-cmd";
  // Overwriting lets a test call this more than once; copy_file would otherwise throw on an
  // existing file.
  fs::copy_file(DALVOREN_CMD_BINARY, copy, fs::copy_options::overwrite_existing);
  fs::permissions(copy, fs::perms::owner_all, fs::perm_options::add);
  return copy;
}

RunResult ProgramHarness::Run(const RunOptions& options) const {
  std::vector<std::string> argvText = options.Wrapper;
  // With a wrapper, its first word becomes argv[0] and the program one of its arguments. execve
  // does not search PATH, so argv[0] has to be a path.
  argvText.push_back(options.Program.empty() ? binary_.string() : options.Program.string());
  argvText.insert(argvText.end(), options.Args.begin(), options.Args.end());
  std::vector<std::string> envText = ChildEnvironment(options);
  // Built before the fork, because allocating memory in the child is not async-signal-safe.
  std::vector<char*> argv = Pointers(argvText), envp = Pointers(envText);
  const fs::path workDir = options.WorkDir.empty() ? Dir() : options.WorkDir;
  const auto deadline =
      Clock::now() + std::chrono::milliseconds(static_cast<int64_t>(options.TimeoutSeconds * 1000));
  // Dot names: never met by a walk over the program's folder.
  const fs::path outFile = Dir() / ".stdout";

  RunResult result;
  int master = -1, slave = -1, outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
  termios before{};
  const bool terminal = options.Mode != Console::None;
  if (terminal) {
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
      throw std::runtime_error("openpty failed");
    // Show the program's own bytes: no LF to CR LF mapping on the way out.
    termios t{};
    tcgetattr(slave, &t);
    t.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
    tcsetattr(slave, TCSANOW, &t);
    // Taken after the change above, so the later comparison is with the settings the program was
    // started under.
    tcgetattr(slave, &before);
  } else if (pipe(outPipe) != 0 || pipe(errPipe) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const int outFd = options.Mode == Console::TerminalStdoutToFile
                        ? open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)
                        : -1;
  // Without a terminal the program reads from /dev/null and meets the end of its input at once.
  const int devNull = terminal ? -1 : open("/dev/null", O_RDONLY | O_CLOEXEC);

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Makes the child leader of a new session and process group. Taking a controlling terminal
    // requires the first, and killing the whole group by -pid the second.
    setsid();
    if (terminal) {
      ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, 0);
      dup2(outFd >= 0 ? outFd : slave, 1);
      dup2(slave, 2);
    } else {
      dup2(devNull, 0);
      if (options.StdoutClosed)
        close(1);
      else
        dup2(outPipe[1], 1);
      dup2(errPipe[1], 2);
    }
    // The originals go once they are duplicated; 0 to 2 are spared, as they are the program's
    // streams. A pipe end left open here would be inherited and could delay the end of the stream.
    for (int fd : {master, slave, outPipe[0], outPipe[1], errPipe[0], errPipe[1], outFd, devNull})
      if (fd > 2) close(fd);
    // Limits are set in the child, so the test process keeps its own; a negative value sets none.
    if (options.FileSizeLimit >= 0) {
      const rlimit limit{static_cast<rlim_t>(options.FileSizeLimit),
                         static_cast<rlim_t>(options.FileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.AddressSpaceLimit >= 0) {
      const rlimit limit{static_cast<rlim_t>(options.AddressSpaceLimit),
                         static_cast<rlim_t>(options.AddressSpaceLimit)};
      setrlimit(RLIMIT_AS, &limit);
    }
    ExecChild(workDir, argv.data(), envp.data());
  }

  if (outFd >= 0) close(outFd);
  if (devNull >= 0) close(devNull);
  if (!terminal) {
    // This side must give up its write ends, or the pipes would never report their end.
    close(outPipe[1]);
    close(errPipe[1]);
  }

  KeyTyper typer(options.Keys, master);
  std::string shown;  // what the test can see so far
  bool exited = false, outOpen = true, errOpen = !terminal;
  int status = 0;
  for (;;) {
    // Once the child has been reaped it must not be waited for again, hence the check of `exited`.
    if (!exited && waitpid(pid, &status, WNOHANG) == pid) exited = true;
    if (!exited && Clock::now() > deadline) {
      kill(-pid, SIGKILL);
      // The group exists only after the child's setsid, so a kill that comes earlier has to name
      // the process itself.
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      exited = true;
      result.TimedOut = true;
    }

    pollfd fds[2];
    nfds_t count = 0;
    const int readFd = terminal ? master : outPipe[0];
    // While a step holds the output, the terminal is not read, so what the program writes backs up
    // there. After the exit it is read in any case.
    if (outOpen && !(terminal && !exited && typer.Holding())) fds[count++] = {readFd, POLLIN, 0};
    if (errOpen) fds[count++] = {errPipe[0], POLLIN, 0};
    // The terminal never reports an end (this side holds the slave open) and
    // hands on the last bytes a little after the writer is gone, so after the
    // exit it is drained until it stays quiet for a moment; pipes are read
    // to their end, which comes at once unless something the program started
    // still holds them.
    const int wait = exited ? 100 : 10;
    const int ready = count ? poll(fds, count, wait) : 0;
    if (ready < 0 && errno == EINTR) continue;
    if (ready > 0) {
      for (nfds_t i = 0; i < count; ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        // The descriptor tells the streams apart, since fds[0] is the error pipe when output is
        // closed or held.
        bool& open = fds[i].fd == readFd ? outOpen : errOpen;
        AppendAvailable(fds[i].fd, fds[i].fd == readFd ? result.Output : result.Errors, open);
      }
    } else if (ready == 0 && count == 0 && !exited) {
      // With nothing to poll, as when output is held or both pipes have ended, this pause keeps
      // the loop from spinning until the exit.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // After the exit a pass without data ends the loop, so a leftover process holding a pipe
    // silently cannot stall it. After a timeout a terminal gets just this one last read, even if
    // more is waiting.
    if (exited && (ready <= 0 || (terminal && result.TimedOut))) break;

    if (terminal && !exited) {
      // Standard output bypasses the terminal in this mode, so the file is read again on each pass
      // to let key steps wait for text written there.
      shown = options.Mode == Console::TerminalStdoutToFile
                  ? testkit::ReadText(outFile) + result.Output
                  : result.Output;
      typer.Advance(shown);
    }
  }

  // A timeout and a death by signal both give -1; TimedOut tells them apart.
  result.ExitCode = result.TimedOut ? -1 : ExitCodeOf(status);
  // Keys are typed only on a terminal, so a run without one reports true just when it was given no
  // steps.
  result.KeysAllTyped = typer.AllTyped();
  if (terminal) {
    termios after{};
    // The slave has been held open since before the fork, so its settings can still be read after
    // the program is gone.
    tcgetattr(slave, &after);
    result.TerminalRestored = SameSettings(before, after);
    if (options.Mode == Console::TerminalStdoutToFile) {
      // What the terminal itself showed goes to Errors; stdout is the file.
      result.Errors = result.Output;
      // The terminal's bytes are saved above before this replaces them.
      result.Output = testkit::ReadText(outFile);
    }
    close(master);
    close(slave);
  } else {
    close(outPipe[0]);
    close(errPipe[0]);
  }
  return result;
}

}  // namespace dv::testkit
