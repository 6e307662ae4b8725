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
  output.Pending += host::ToConsoleText(text);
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
