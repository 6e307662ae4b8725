#pragma once
#include <string>

namespace dv {

// Where the lines of a scan go: the members listed, and what a scanner has
// to say about damage.
class LineSink {
 public:
  virtual ~LineSink() = default;
  // Text that carries its own line ends.
  virtual void Write(const std::string& text) = 0;
  virtual void WriteLine(const std::string& text) = 0;
};

// The program's standard output.
LineSink& ConsoleSink();

}  // namespace dv
