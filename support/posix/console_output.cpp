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
// the host's line end. After the check for control bytes a CR is only ever
// part of a line end. Each line is converted as it is copied, and a line of
// plain ASCII, nearly every one, is only copied.
void AppendWithHostLineEnds(const std::string& text, std::string& into) {
  size_t from = 0;
  for (size_t at; (at = text.find("\r\n", from)) != std::string::npos; from = at + 2) {
    host::AppendConsoleText(text.data() + from, at - from, into);
    into += '\n';
  }
  host::AppendConsoleText(text.data() + from, text.size() - from, into);
}

}  // namespace

bool host::OutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

void host::WriteToOutput(const std::string& programText) {
  static std::string bytes;  // kept from flush to flush, so that none allocates
  bytes.clear();
  AppendWithHostLineEnds(programText, bytes);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // output gone: nothing can be shown any more
    done += static_cast<size_t>(n);
  }
}

}  // namespace dv
