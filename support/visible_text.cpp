#include "support/visible_text.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace dv {

bool HasControlBytes(const std::string& text) {
  // Asked of every line of output: eight bytes at a time. A byte below 0x20
  // borrows into its top bit when 0x20 is taken from it (bytes from 0x80 on
  // have that bit set already and are masked off); DEL is the byte that XOR
  // 0x7F makes zero, found the same way with 0x01.
  constexpr uint64_t kOnes = 0x0101010101010101u, kHigh = 0x8080808080808080u;
  const size_t size = text.size();
  size_t pos = 0;
  for (uint64_t word = 0; pos + sizeof word <= size; pos += sizeof word) {
    std::memcpy(&word, text.data() + pos, sizeof word);
    const uint64_t del = word ^ (0x7F * kOnes);
    if (((word - 0x20 * kOnes) & ~word & kHigh) != 0 || ((del - kOnes) & ~del & kHigh) != 0) return true;
  }
  return std::any_of(text.begin() + static_cast<std::ptrdiff_t>(pos), text.end(), IsControlByte);
}

std::string VisibleText(const std::string& text) {
  std::string shown = text;
  std::replace_if(shown.begin(), shown.end(), IsControlByte, '?');
  return shown;
}

}  // namespace dv
