// Standard output on a file descriptor, in the terminal's charset.
#include <unistd.h>

#include <cerrno>

#include "support/console_sink.h"
#include "support/posix/host.h"

namespace dv {

bool host::OutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

void host::WriteToOutput(const std::string& programText) {
  const std::string bytes = ToConsoleText(programText);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // output gone: nothing can be shown any more
    done += static_cast<size_t>(n);
  }
}

}  // namespace dv
