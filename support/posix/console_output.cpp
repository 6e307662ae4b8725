// Standard output: 850 text converted for the console, written at once to a
// terminal and gathered otherwise (a redirected run writes big blocks).
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "support/platform.h"
#include "support/posix/host.h"

namespace dv {

namespace {

constexpr size_t kFlushAt = 32 * 1024;

struct Output {
  std::string Pending;
  std::string* Capture = nullptr;
  bool Checked = false;
  bool Terminal = false;
};

Output output;

void FlushAtExit() { FlushOutput(); }

// The program ends its lines with CR LF, as its files do; the console gets
// the host's line end.
std::string WithHostLineEnds(const std::string& text) {
  std::string lf;
  lf.reserve(text.size());
  size_t from = 0;
  for (size_t at; (at = text.find("\r\n", from)) != std::string::npos; from = at + 2) {
    lf.append(text, from, at - from);
    lf += '\n';
  }
  lf.append(text, from, std::string::npos);
  return lf;
}

// Converts and gathers one piece; false when it went into a capture.
bool Gather(const std::string& text) {
  if (output.Capture != nullptr) {
    output.Capture->append(text);
    return false;
  }
  if (!output.Checked) {
    output.Terminal = isatty(STDOUT_FILENO) == 1;
    output.Checked = true;
    host::StartOutput();  // also when written to before the start
  }
  if (text.find('\r') == std::string::npos)
    output.Pending += host::ToConsoleText(text);
  else
    output.Pending += host::ToConsoleText(WithHostLineEnds(text));
  return true;
}

void FlushIfDue() {
  if (output.Terminal || output.Pending.size() >= kFlushAt) FlushOutput();
}

}  // namespace

void host::StartOutput() {
  static bool started = false;
  if (!started) std::atexit(FlushAtExit);
  started = true;
}

void Write(const std::string& text) {
  if (Gather(text)) FlushIfDue();
}

// One write to a terminal per line, not one for the text and one for its end.
void WriteLine(const std::string& text) {
  Gather(text);
  if (Gather("\r\n")) FlushIfDue();
}

void FlushOutput() {
  size_t done = 0;
  while (done < output.Pending.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, output.Pending.data() + done, output.Pending.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // output gone: nothing can be shown any more
    done += static_cast<size_t>(n);
  }
  output.Pending.clear();
}

void CaptureOutput(std::string* into) { output.Capture = into; }

}  // namespace dv
