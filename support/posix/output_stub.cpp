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

#include <ctime>
namespace dv {
// Placeholder until the platform layer is complete.
PackedDateTime PackedFromUnixTime(int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  DateTimeParts p;
  p.Year = static_cast<unsigned>(tm.tm_year + 1900);
  p.Month = static_cast<unsigned>(tm.tm_mon + 1);
  p.Day = static_cast<unsigned>(tm.tm_mday);
  p.Hour = static_cast<unsigned>(tm.tm_hour);
  p.Min = static_cast<unsigned>(tm.tm_min);
  p.Sec = static_cast<unsigned>(tm.tm_sec);
  return PackDateTime(p);
}
}  // namespace dv
