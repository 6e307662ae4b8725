// Standard output: written at once to a terminal and gathered otherwise (a
// redirected run writes big blocks); the host converts and writes.
#include <cstdlib>

#include "support/console_sink.h"
#include "support/platform.h"
#include "support/visible_text.h"

namespace dv {

namespace {

constexpr size_t kFlushAt = 32 * 1024;
constexpr char kLineEnd[] = "\r\n";

struct Output {
  std::string Pending;  // 850
  std::string* Capture = nullptr;
  bool Checked = false;
  bool Terminal = false;
};

Output output;

void FlushAtExit() { FlushOutput(); }

// Gathers `copies` of one piece; false when it went into a capture.
bool Gather(const std::string& text, size_t copies = 1) {
  if (output.Capture != nullptr) {
    for (size_t i = 0; i < copies; ++i) output.Capture->append(text);
    return false;
  }
  if (!output.Checked) {
    output.Terminal = host::OutputIsTerminal();
    output.Checked = true;
    host::StartOutput();  // also when written to before the start
  }
  for (size_t i = 0; i < copies; ++i) output.Pending += text;
  return true;
}

// Whatever a caller hands over may hold names from an archive or the file
// system, so no byte of it reaches the terminal as a control character. The
// check comes before the capture, and line ends are added only after it:
// tests that capture see exactly the lines a terminal, a file or a pipe get,
// and the host can take every CR LF for a line end.
bool GatherCallerText(const std::string& text) {
  if (HasControlBytes(text)) return Gather(VisibleText(text));
  return Gather(text);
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
  if (GatherCallerText(text)) FlushIfDue();
}

// One write to a terminal per line, not one for the text and one for its end.
void WriteLine(const std::string& text) {
  GatherCallerText(text);
  if (Gather(kLineEnd)) FlushIfDue();
}

// Gathered as one piece: a damaged archive reports thousands of positions
// passed over, each on a line of its own.
void WriteLines(const std::string& line, size_t count) {
  static std::string piece;  // kept, so that no call allocates
  piece.assign(line);
  for (char& c : piece)
    if (IsControlByte(c)) c = '?';
  piece.append(kLineEnd);
  if (Gather(piece, count)) FlushIfDue();
}

void FlushOutput() {
  if (output.Pending.empty()) return;
  host::WriteToOutput(output.Pending);
  output.Pending.clear();
}

void CaptureOutput(std::string* into) { output.Capture = into; }

}  // namespace dv
