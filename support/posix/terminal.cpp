// The keyboard: the controlling terminal, in raw mode for the whole run, its
// settings restored on every way out (exit, EndProcess, the usual signals).
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>

#include "support/key_sequence.h"
#include "support/platform.h"
#include "support/posix/host.h"

namespace dv {

namespace {

constexpr int kSequenceGapMs = 50;  // a lone ESC has nothing behind it within this
const int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

struct Terminal {
  int Fd = -1;
  bool Gone = false;          // EOF or an error: answers are 'N' from now on
  volatile sig_atomic_t Raw = 0;  // our settings are in force
  termios Original{};
  uint8_t PendingScan = 0;    // second half of a key without a character
  bool HasPendingScan = false;
  int PushedBack = -1;        // a byte read after ESC that began a new key
};

Terminal terminal;

void RestoreAtExit() { host::RestoreTerminal(); }

void OnEndSignal(int sig) {
  host::RestoreTerminal();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void OnStop(int);

void CatchStop() {
  struct sigaction sa {};
  sa.sa_handler = OnStop;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTSTP, &sa, nullptr);
}

// Ctrl-Z: the shell gets its terminal back as it was, and when the run goes
// on (fg) the keyboard is taken again, unless another program had it.
void OnStop(int) {
  const int savedErrno = errno;
  const bool wasRaw = terminal.Raw != 0;
  host::RestoreTerminal();
  std::signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  std::raise(SIGTSTP);  // stopped here until SIGCONT
  CatchStop();
  if (wasRaw) host::RetakeTerminal();
  errno = savedErrno;
}

// One byte, waiting at most timeoutMs (-1: as long as it takes).
// Returns the byte, -1 when none came in time, -2 at EOF or error.
int ReadByte(int timeoutMs) {
  if (terminal.PushedBack >= 0) {
    const int b = terminal.PushedBack;
    terminal.PushedBack = -1;
    return b;
  }
  if (timeoutMs >= 0) {
    pollfd p{terminal.Fd, POLLIN, 0};
    int r;
    do {
      r = poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    if (r == 0) return -1;
    if (r < 0) return -2;
  }
  unsigned char c = 0;
  ssize_t n;
  do {
    n = ::read(terminal.Fd, &c, 1);
  } while (n < 0 && errno == EINTR);
  return n == 1 ? c : -2;
}

}  // namespace

void host::StartTerminal() {
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  // A run in the background must not stop at the first terminal call:
  // it counts as one without a terminal.
  if (tcgetattr(fd, &terminal.Original) != 0 || tcgetpgrp(fd) != getpgrp()) {
    close(fd);
    return;
  }
  terminal.Fd = fd;
  std::atexit(RestoreAtExit);
  for (const int sig : kEndSignals) {
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;  // e.g. started with nohup
    struct sigaction sa {};
    sa.sa_handler = OnEndSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
  }
  struct sigaction old {};
  sigaction(SIGTSTP, nullptr, &old);
  if (old.sa_handler != SIG_IGN) CatchStop();
  RetakeTerminal();
}

void host::RestoreTerminal() {
  if (terminal.Fd < 0 || !terminal.Raw) return;
  tcsetattr(terminal.Fd, TCSANOW, &terminal.Original);
  terminal.Raw = 0;
}

void host::RetakeTerminal() {
  if (terminal.Fd < 0 || terminal.Raw) return;
  termios raw = terminal.Original;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));  // ISIG stays: Ctrl-C interrupts
  raw.c_iflag &= static_cast<tcflag_t>(~ICRNL);           // Enter is 13, as on the PC
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(terminal.Fd, TCSANOW, &raw) == 0) terminal.Raw = 1;
}

bool KeyPressed() {
  if (terminal.HasPendingScan || terminal.PushedBack >= 0) return true;
  if (terminal.Fd < 0 || terminal.Gone) return false;
  pollfd p{terminal.Fd, POLLIN, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

uint8_t ReadKey() {
  if (terminal.HasPendingScan) {
    terminal.HasPendingScan = false;
    return terminal.PendingScan;
  }
  if (terminal.Fd < 0 || terminal.Gone) return 'N';
  FlushOutput();
  const int first = ReadByte(-1);
  if (first < 0) {
    terminal.Gone = true;
    return 'N';
  }
  if (first == 0) {  // Ctrl-@ (Ctrl-Space): the PC gives it as 0 and scan code 3
    terminal.PendingScan = 3;
    terminal.HasPendingScan = true;
    return 0;
  }
  if (first != 27) return static_cast<uint8_t>(first);
  std::string tail;
  while (!EscapeSequenceDone(tail)) {
    const int b = ReadByte(kSequenceGapMs);
    if (b == -2) terminal.Gone = true;
    if (b < 0) break;
    if (tail.empty() && b != '[' && b != 'O') {
      terminal.PushedBack = b;  // ESC then an ordinary key: both count
      break;
    }
    tail += static_cast<char>(b);
  }
  if (tail.empty()) return 27;
  terminal.PendingScan = EscapeSequenceDone(tail) ? ScanCodeOfSequence(tail) : 0;
  terminal.HasPendingScan = true;
  return 0;
}

}  // namespace dv
