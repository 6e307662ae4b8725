// Standard output: 850 text converted for the console, written at once to a
// terminal and gathered otherwise (a redirected run writes big blocks).
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "support/platform.h"
#include "support/posix/host.h"
#include "support/visible_text.h"

namespace dv {

namespace {

constexpr size_t kFlushAt = 32 * 1024;
constexpr char kLineEnd[] = "\r\n";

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

// Whether output goes to the console (false: into a capture); checks once
// what the console is.
bool ToConsole() {
  if (output.Capture != nullptr) return false;
  if (!output.Checked) {
    output.Terminal = isatty(STDOUT_FILENO) == 1;
    output.Checked = true;
    host::StartOutput();  // also when written to before the start
  }
  return true;
}

// Converts and gathers `copies` of one piece; false when it went into a
// capture.
bool Gather(const std::string& text, size_t copies = 1) {
  if (!ToConsole()) {
    for (size_t i = 0; i < copies; ++i) output.Capture->append(text);
    return false;
  }
  // After the check for control bytes a CR can only be part of a line end.
  if (copies == 1 && text.find('\r') == std::string::npos) {
    host::AppendConsoleText(text, output.Pending);
    return true;
  }
  const std::string converted = host::ToConsoleText(WithHostLineEnds(text));
  for (size_t i = 0; i < copies; ++i) output.Pending += converted;
  return true;
}

// The program's line end: the host's own on the console.
bool GatherLineEnd() {
  if (!ToConsole()) {
    output.Capture->append(kLineEnd);
    return false;
  }
  output.Pending += '\n';
  return true;
}

// Whatever a caller hands over may hold names from an archive or the file
// system, so no byte of it reaches the terminal as a control character. The
// check comes before the capture, and line ends are added only after it:
// tests that capture see exactly the lines a terminal, a file or a pipe get.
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
  if (GatherLineEnd()) FlushIfDue();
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
