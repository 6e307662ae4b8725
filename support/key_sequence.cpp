#include "support/key_sequence.h"

#include <cstdlib>

namespace dv {

namespace {

constexpr size_t kLongestSequence = 16;

bool IsFinal(char c) { return c >= 0x40 && c <= 0x7E; }

uint8_t ScanOfLetter(char c) {
  switch (c) {
    case 'A': return 0x48;  // up
    case 'B': return 0x50;  // down
    case 'C': return 0x4D;  // right
    case 'D': return 0x4B;  // left
    case 'H': return 0x47;  // home
    case 'F': return 0x4F;  // end
    case 'P': return 0x3B;  // F1-F4 as SS3 (also CSI with modifiers)
    case 'Q': return 0x3C;
    case 'R': return 0x3D;
    case 'S': return 0x3E;
    default: return 0;
  }
}

uint8_t ScanOfTilde(long n) {
  switch (n) {
    case 1: case 7: return 0x47;   // home
    case 4: case 8: return 0x4F;   // end
    case 2: return 0x52;           // insert
    case 3: return 0x53;           // delete
    case 5: return 0x49;           // page up
    case 6: return 0x51;           // page down
    case 11: return 0x3B;          // F1 .. F5
    case 12: return 0x3C;
    case 13: return 0x3D;
    case 14: return 0x3E;
    case 15: return 0x3F;
    case 17: return 0x40;          // F6 .. F10
    case 18: return 0x41;
    case 19: return 0x42;
    case 20: return 0x43;
    case 21: return 0x44;
    case 23: return 0x85;          // F11
    case 24: return 0x86;          // F12
    default: return 0;
  }
}

}  // namespace

bool EscapeSequenceDone(const std::string& tail) {
  if (tail.empty()) return false;
  if (tail.size() >= kLongestSequence) return true;
  if (tail[0] == 'O') return tail.size() >= 2;
  if (tail[0] != '[') return true;
  if (tail.size() == 1) return false;
  if (tail[1] == '[') return tail.size() >= 3;  // Linux console F1-F5: ESC [ [ A
  return IsFinal(tail.back());
}

uint8_t ScanCodeOfSequence(const std::string& tail) {
  if (tail.size() < 2) return 0;
  if (tail[0] == 'O') return ScanOfLetter(tail[1]);
  if (tail[0] != '[') return 0;
  if (tail[1] == '[') {
    if (tail.size() != 3 || tail[2] < 'A' || tail[2] > 'E') return 0;
    return static_cast<uint8_t>(0x3B + (tail[2] - 'A'));
  }
  const char last = tail.back();
  if (last == '~') {
    // "[n~" or "[n;modifiers~": the number names the key.
    char* end = nullptr;
    const long n = std::strtol(tail.c_str() + 1, &end, 10);
    if (end == tail.c_str() + 1 || (*end != '~' && *end != ';')) return 0;
    return ScanOfTilde(n);
  }
  // "[A" or "[1;5A": parameters only add modifiers.
  for (size_t i = 1; i + 1 < tail.size(); ++i) {
    const char c = tail[i];
    if (!((c >= '0' && c <= '9') || c == ';')) return 0;
  }
  return ScanOfLetter(last);
}

}  // namespace dv
