#pragma once
#include <cstdint>
#include <string>

#include "support/packed_date.h"

// Text routines over code-page-850 byte strings. None prints, none fails.
namespace dv {

void SlashesToBackslashes(std::string& s);
std::string HexByte(uint8_t value);
std::string ZeroPadded(int16_t number, int16_t width);
// Always 19 characters: DD.MM.YYYY-hh:mm:ss, fields shown as stored.
std::string FormatDateTime(PackedDateTime value);
// Removes every byte up to 0x20 at both ends.
std::string TrimBlanks(const std::string& s);
// a-z and the three umlauts of code page 850; every other byte unchanged.
std::string UpperCaseUmlaut(const std::string& s);
inline uint8_t UpperUmlautByte(uint8_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 32);
  if (c == 0x84) return 0x8E;
  if (c == 0x94) return 0x99;
  if (c == 0x81) return 0x9A;
  return c;
}
// Fills with blanks up to width (never cuts), then upper-cases.
std::string PadUpper(const std::string& s, uint16_t width);

}  // namespace dv
