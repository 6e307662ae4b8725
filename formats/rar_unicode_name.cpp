#include "formats/rar_unicode_name.h"

#include <cstring>
#include <vector>

#include "support/codepage.h"

namespace dv {

namespace {

// Far more units than any name the scanner keeps; bounds what a hostile
// field's run-length operations may produce.
constexpr size_t kUnitLimit = 2048;

// The compressed part: a shared high byte, then flag bytes of four 2-bit
// operations (most significant first), each producing UTF-16 units. An
// operation cut short by the end of the field is dropped.
std::vector<uint16_t> DecodeUnits(const uint8_t* plain, size_t plainSize, const uint8_t* coded, size_t size) {
  std::vector<uint16_t> units;
  if (size == 0) return units;
  size_t pos = 0;
  const uint16_t high = static_cast<uint16_t>(coded[pos++] << 8);
  unsigned flags = 0, opsLeft = 0;
  while (pos < size && units.size() < kUnitLimit) {
    if (opsLeft == 0) {
      flags = coded[pos++];
      opsLeft = 4;
    }
    const unsigned op = (flags >> 6) & 3;
    flags <<= 2;
    --opsLeft;
    if (op == 0 || op == 1) {
      if (pos >= size) break;
      units.push_back(static_cast<uint16_t>((op == 1 ? high : 0) | coded[pos++]));
    } else if (op == 2) {
      if (pos + 1 >= size) break;
      units.push_back(static_cast<uint16_t>(coded[pos] | coded[pos + 1] << 8));
      pos += 2;
    } else {
      if (pos >= size) break;
      const uint8_t length = coded[pos++];
      // A run repeats the OEM name at the same places, corrected into the
      // high byte's page or copied as it stands; never past the OEM name.
      const bool corrected = length & 0x80;
      uint8_t correction = 0;
      if (corrected) {
        if (pos >= size) break;
        correction = coded[pos++];
      }
      for (unsigned n = (length & 0x7F) + 2; n > 0 && units.size() < plainSize && units.size() < kUnitLimit; --n) {
        const uint8_t b = plain[units.size()];
        units.push_back(corrected ? static_cast<uint16_t>(high | static_cast<uint8_t>(b + correction)) : b);
      }
    }
  }
  return units;
}

// UTF-16 units, up to the first U+0000, in 850; a lone surrogate is a
// character 850 lacks.
std::string Cp850FromUnits(const std::vector<uint16_t>& units) {
  std::string name;
  for (size_t i = 0; i < units.size() && units[i] != 0; ++i) {
    uint32_t cp = units[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[++i] - 0xDC00);
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    name += static_cast<char>(Cp850Of(cp));
  }
  return name;
}

}  // namespace

std::string RarUnicodeName(const uint8_t* field, size_t size) {
  const char* const text = reinterpret_cast<const char*>(field);
  const void* zero = std::memchr(field, 0, size);
  if (zero == nullptr) {
    const std::string utf8(text, size);
    return IsMultiByteUtf8(utf8) ? Cp850FromUtf8(utf8) : utf8;
  }
  const size_t plainSize = static_cast<size_t>(static_cast<const uint8_t*>(zero) - field);
  std::string name = Cp850FromUnits(DecodeUnits(field, plainSize, field + plainSize + 1, size - plainSize - 1));
  return name.empty() ? std::string(text, plainSize) : name;
}

}  // namespace dv
