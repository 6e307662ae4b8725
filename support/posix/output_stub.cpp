// Placeholder output until the platform layer is complete: raw bytes to stdout.
#include <cstdio>

#include "support/platform.h"

namespace dv {

namespace {
std::string* capture = nullptr;
}

void Write(const std::string& text) {
  if (capture) {
    capture->append(text);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
}
void WriteLine(const std::string& text) { Write(text + "\r\n"); }
void FlushOutput() { std::fflush(stdout); }
void CaptureOutput(std::string* into) { capture = into; }

}  // namespace dv

namespace dv {
void StartPlatform(int, char**) {}
}  // namespace dv
