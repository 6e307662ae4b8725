#include "support/blank_words.h"

#include <cstdint>

namespace dv {

void AppendBlankWords(const std::string& text, std::vector<std::string>& words) {
  size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && static_cast<uint8_t>(text[pos]) <= 32) ++pos;
    size_t end = pos;
    while (end < text.size() && static_cast<uint8_t>(text[end]) > 32) ++end;
    if (end > pos) words.push_back(text.substr(pos, end - pos));
    pos = end;
  }
}

}  // namespace dv
