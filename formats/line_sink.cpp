/*
 * Passes scan lines to the platform layer's output functions.
 */
#include "formats/line_sink.h"

#include "support/platform.h"

namespace dv {

namespace {
class Console : public LineSink {
 public:
  // Without the dv:: qualifier this would call itself for ever.
  void WriteLine(const std::string& text) override { dv::WriteLine(text); }
  void WriteLines(const std::string& line, size_t count) override { dv::WriteLines(line, count); }
};
}  // namespace

LineSink& ConsoleSink() {
  static Console console;
  return console;
}

}  // namespace dv
