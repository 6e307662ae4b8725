// Standard output: written at once to a terminal and gathered otherwise (a
// redirected run writes big blocks); the host converts and writes.
#include <cstdlib>

#include "support/console_sink.h"
#include "support/platform.h"

namespace dv {

namespace {

constexpr size_t kFlushAt = 32 * 1024;

struct Output {
  std::string Pending;  // 850
  std::string* Capture = nullptr;
  bool Checked = false;
  bool Terminal = false;
};

Output output;

void FlushAtExit() { FlushOutput(); }

// Gathers one piece; false when it went into a capture.
bool Gather(const std::string& text) {
  if (output.Capture != nullptr) {
    output.Capture->append(text);
    return false;
  }
  if (!output.Checked) {
    output.Terminal = host::OutputIsTerminal();
    output.Checked = true;
    host::StartOutput();  // also when written to before the start
  }
  output.Pending += text;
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
  if (output.Pending.empty()) return;
  host::WriteToOutput(output.Pending);
  output.Pending.clear();
}

void CaptureOutput(std::string* into) { output.Capture = into; }

}  // namespace dv
