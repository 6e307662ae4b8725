// Standard output: UTF-16 through WriteConsoleW at a console, whatever its
// code page; UTF-8 bytes when redirected to a file or a pipe.
#include <algorithm>

#include "support/codepage.h"
#include "support/console_sink.h"
#include "support/win/host.h"

namespace dv {

namespace {

bool IsConsole(HANDLE h) {
  DWORD mode = 0;
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

}  // namespace

bool host::OutputIsTerminal() { return IsConsole(GetStdHandle(STD_OUTPUT_HANDLE)); }

void host::WriteToOutput(std::string& programText) {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
  constexpr size_t kChunk = 16 * 1024;  // older consoles refuse very long writes
  if (IsConsole(out)) {
    const std::wstring wide = WideFrom850(programText);
    size_t done = 0;
    while (done < wide.size()) {
      DWORD n = 0;
      const DWORD want = static_cast<DWORD>(std::min(kChunk, wide.size() - done));
      if (!WriteConsoleW(out, wide.data() + done, want, &n, nullptr) || n == 0) break;
      done += n;
    }
    return;
  }
  // Plain ASCII, nearly all output, is the same bytes in UTF-8: no copy.
  const bool ascii = AsciiPrefixLength(programText.data(), programText.size()) == programText.size();
  const std::string converted = ascii ? std::string() : Utf8From850(programText);
  const std::string& bytes = ascii ? programText : converted;
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min(kChunk * 4, bytes.size() - done));
    if (!WriteFile(out, bytes.data() + done, want, &n, nullptr) || n == 0) break;  // output gone
    done += n;
  }
}

}  // namespace dv
