#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "support/packed_date.h"

// Text routines over code-page-850 byte strings. None prints, none fails.
namespace dv {

std::string HexByte(uint8_t value);
// Always 19 characters: DD.MM.YYYY-hh:mm:ss, fields shown as stored.
std::string FormatDateTime(PackedDateTime value);
void AppendDateTime(PackedDateTime value, std::string& into);
// Removes every byte up to 0x20 at both ends.
std::string TrimBlanks(const std::string& s);
// a-z and the three umlauts of code page 850; every other byte unchanged.
std::string UpperCaseUmlaut(const std::string& s);
void AppendUpperCaseUmlaut(const std::string& s, std::string& into);
// One byte of it, by table: it runs for every byte of every member name.
extern const std::array<uint8_t, 256> kUpperUmlaut;
inline uint8_t UpperUmlautByte(uint8_t c) { return kUpperUmlaut[c]; }
// Fills with blanks up to width (never cuts), then upper-cases.
std::string PadUpper(const std::string& s, uint16_t width);

}  // namespace dv
