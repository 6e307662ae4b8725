#pragma once
#include <string>

// What a name or path from outside may hold that would steer a terminal:
// every byte below 0x20 (ESC, BEL, CR, LF, TAB, NUL ...) and DEL.
namespace dv {

inline bool IsControlByte(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b < 0x20 || b == 0x7F;
}

bool HasControlBytes(const std::string& text);
// The text with each such byte shown as '?'.
std::string VisibleText(const std::string& text);

}  // namespace dv
