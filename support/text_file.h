#pragma once
#include <cstddef>
#include <string>

namespace dv {

// A text file read line by line, as the ignore list is read: a line ends at
// CR LF, at LF alone or at CR alone; the text ends at the file's end or at
// the first 0x1A byte. A file that is valid UTF-8 and holds multi-byte
// sequences is converted to code page 850 first; any other file is taken as
// 850 bytes.
class TextFile {
 public:
  // Opens by host path; returns the error number (0 = success).
  int Open(const std::string& hostPath);
  bool AtEnd() const;
  // The next line, at most maxChars of it; the rest of the line is skipped.
  std::string ReadLine(size_t maxChars);
  void Close();

 private:
  std::string text_;
  size_t pos_ = 0;
  bool open_ = false;
};

}  // namespace dv
