#pragma once
#include <cstddef>
#include <string>

namespace dv {

// Where the lines of a scan go: the members listed, and what a scanner has
// to say about damage.
class LineSink {
 public:
  virtual ~LineSink() = default;
  virtual void WriteLine(const std::string& text) = 0;
  // The same line `count` times.
  virtual void WriteLines(const std::string& line, size_t count) = 0;
};

// The program's standard output.
LineSink& ConsoleSink();

}  // namespace dv
