// Standard output, host side: 850 text converted for the console, with the
// host's line ends.
#include <unistd.h>

#include <cerrno>

#include "support/console_sink.h"
#include "support/platform.h"
#include "support/posix/host.h"

namespace dv {

namespace {

// The program ends its lines with CR LF, as its files do; the console gets
// the host's line end.
std::string WithHostLineEnds(const std::string& text) {
  if (text.find('\r') == std::string::npos) return text;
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

}  // namespace

bool host::OutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

void host::WriteToOutput(const std::string& programText) {
  const std::string bytes = ToConsoleText(WithHostLineEnds(programText));
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // output gone: nothing can be shown any more
    done += static_cast<size_t>(n);
  }
}

}  // namespace dv
