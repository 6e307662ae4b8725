#pragma once
#include <cstdint>
#include <string>

// Keys that produce no character reach a terminal as escape sequences; the
// program expects the two codes of a PC keyboard instead (0, scan code).
namespace dv {

// `tail` is what followed ESC so far ("[", "[1", "OP" ...). True when the
// sequence is finished (or can no longer be one we know).
bool EscapeSequenceDone(const std::string& tail);
// The PC scan code of a finished sequence's tail ("[A" up is 0x48), 0 for
// one that names no key we know.
uint8_t ScanCodeOfSequence(const std::string& tail);

}  // namespace dv
