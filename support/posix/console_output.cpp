// Standard output, host side: 850 text converted for the console, with the
// host's line ends.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/codepage.h"
#include "support/console_sink.h"
#include "support/platform.h"
#include "support/posix/host.h"

namespace dv {

namespace {

bool lost = false;

// The program ends its lines with CR LF, as its files do; the console gets
// the host's line end. After the check for control bytes a CR is only ever
// part of a line end.

// Line ends made LF where the text stands, without a copy.
void ToHostLineEndsInPlace(std::string& text) {
  char* const begin = &text[0];
  const char* const end = begin + text.size();
  char* cr = static_cast<char*>(std::memchr(begin, '\r', text.size()));
  if (cr == nullptr) return;
  char* out = cr;
  const char* in = cr;
  while (in < end) {  // `in` is at a CR
    if (in + 1 == end || in[1] != '\n') *out++ = '\r';
    ++in;
    const char* next = static_cast<const char*>(std::memchr(in, '\r', static_cast<size_t>(end - in)));
    if (next == nullptr) next = end;
    std::memmove(out, in, static_cast<size_t>(next - in));
    out += next - in;
    in = next;
  }
  text.resize(static_cast<size_t>(out - begin));
}

}  // namespace

bool host::OutputLost() { return lost; }

bool host::OutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

void host::WriteToOutput(std::string& programText) {
  static std::string converted;  // kept from flush to flush, so that none allocates
  // CR and LF are the same in every charset the host takes.
  ToHostLineEndsInPlace(programText);
  const std::string* bytes = &programText;
  if (AsciiPrefixLength(programText.data(), programText.size()) != programText.size()) {
    converted.clear();
    host::AppendConsoleText(programText.data(), programText.size(), converted);
    bytes = &converted;
  }
  size_t done = 0;
  while (done < bytes->size()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes->data() + done, bytes->size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {  // output gone: nothing can be shown any more
      lost = true;
      break;
    }
    done += static_cast<size_t>(n);
  }
}

}  // namespace dv
