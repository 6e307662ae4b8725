#include "formats/line_sink.h"

#include "support/platform.h"

namespace dv {

namespace {
class Console : public LineSink {
 public:
  void Write(const std::string& text) override { dv::Write(text); }
  void WriteLine(const std::string& text) override { dv::WriteLine(text); }
};
}  // namespace

LineSink& ConsoleSink() {
  static Console console;
  return console;
}

}  // namespace dv
