#include "support/codepage.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace dv {

namespace {

// Indexed by the byte minus 0x80, so the order is the mapping: byte 0x80 gives 0x00C7. A code
// point entered twice would leave one of its bytes out of reach of Cp850Of.
const uint16_t kUpperHalf[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE,
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
};

struct ReverseEntry {
  uint16_t CodePoint;
  uint8_t Byte;
};

// The upper half sorted by code point, built once, for a binary search.
struct ReverseTable {
  ReverseEntry Entries[128];
  ReverseTable() {
    for (int i = 0; i < 128; ++i) {
      Entries[i] = {kUpperHalf[i], static_cast<uint8_t>(0x80 + i)};
    }
    std::sort(std::begin(Entries), std::end(Entries),
              [](const ReverseEntry& a, const ReverseEntry& b) { return a.CodePoint < b.CodePoint; });
  }
};

const ReverseTable& Reverse() {
  static const ReverseTable table;
  return table;
}

}  // namespace

uint32_t UnicodeOf850(uint8_t byte) { return byte < 0x80 ? byte : kUpperHalf[byte - 0x80]; }

uint8_t Cp850Of(uint32_t codePoint) {
  if (codePoint < 0x80) return static_cast<uint8_t>(codePoint);
  const ReverseTable& t = Reverse();
  const auto* end = std::end(t.Entries);
  const auto* it = std::lower_bound(
      std::begin(t.Entries), end, codePoint,
      [](const ReverseEntry& e, uint32_t cp) { return e.CodePoint < cp; });
  // The search stops at the first entry not below the code point, which may be a larger one or the
  // end: 0x20AC lands on 0x2500 and so becomes the placeholder.
  if (it != end && it->CodePoint == codePoint) return it->Byte;
  return static_cast<uint8_t>(kPlaceholder);
}

size_t DecodeUtf8(const char* text, size_t size, size_t pos, uint32_t& codePoint) {
  if (pos >= size) return 0;
  const auto* s = reinterpret_cast<const uint8_t*>(text) + pos;
  const size_t avail = size - pos;
  const uint8_t b0 = s[0];
  if (b0 < 0x80) {
    codePoint = b0;
    return 1;
  }
  size_t len;
  uint32_t cp, min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    // A continuation byte (0x80 to 0xBF) or a byte from 0xF8 up cannot start a sequence.
    return 0;
  }
  if (avail < len) return 0;
  for (size_t i = 1; i < len; ++i) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: C3 A9 starts with 0x03 and gives 0x03 << 6 | 0x29 =
    // 0xE9.
    cp = cp << 6 | (s[i] & 0x3F);
  }
  // min is the smallest value that needs this length, so C0 80, which decodes to 0, is refused as
  // overlong.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  codePoint = cp;
  return len;
}

// The caller must pass a valid code point. 0xE9 splits into 0xC0 | 3 and 0x80 | 0x29, the bytes C3
// A9.
void AppendUtf8(uint32_t cp, std::string& into) {
  if (cp < 0x80) {
    into += static_cast<char>(cp);
  } else if (cp < 0x800) {
    into += static_cast<char>(0xC0 | cp >> 6);
    into += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    into += static_cast<char>(0xE0 | cp >> 12);
    into += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    into += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    into += static_cast<char>(0xF0 | cp >> 18);
    into += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    into += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    into += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string Utf8From850(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  for (const char c : text) AppendUtf8(UnicodeOf850(static_cast<uint8_t>(c)), out);
  return out;
}

void AppendCp850FromUtf8(const char* text, size_t size, std::string& into) {
  // Plain ASCII is the same in both.
  size_t pos = AsciiPrefixLength(text, size);
  into.append(text, pos);
  while (pos < size) {
    uint32_t cp = 0;
    size_t len = DecodeUtf8(text, size, pos, cp);
    if (len == 0) {  // not UTF-8 here: read the byte as Latin-1
      cp = static_cast<uint8_t>(text[pos]);
      len = 1;
    }
    into += static_cast<char>(Cp850Of(cp));
    pos += len;
  }
}

void AppendCp850FromUtf16Le(const uint8_t* text, size_t units, std::string& into) {
  for (size_t i = 0; i < units; ++i) {
    uint32_t cp = text[2 * i] | static_cast<uint32_t>(text[2 * i + 1]) << 8;
    if (cp >= 0xD800 && cp <= 0xDFFF) {
      const uint32_t low = i + 1 < units ? (text[2 * i + 2] | static_cast<uint32_t>(text[2 * i + 3]) << 8) : 0;
      if (cp <= 0xDBFF && low >= 0xDC00 && low <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      } else {
        cp = kPlaceholder;
      }
    }
    into += static_cast<char>(Cp850Of(cp));
  }
}

std::string Cp850FromUtf8(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  AppendCp850FromUtf8(text.data(), text.size(), out);
  return out;
}

size_t AsciiPrefixLength(const char* text, size_t size) {
  // Eight bytes at a time: every ZIP member's name and every line of output
  // is asked, and nearly all are ASCII throughout.
  constexpr uint64_t kHighBits = 0x8080808080808080u;
  size_t pos = 0;
  for (uint64_t word = 0; pos + sizeof word <= size; pos += sizeof word) {
    std::memcpy(&word, text + pos, sizeof word);
    if (word & kHighBits) break;
  }
  while (pos < size && static_cast<uint8_t>(text[pos]) < 0x80) ++pos;
  return pos;
}

bool IsMultiByteUtf8(const std::string& text) {
  // Plain ASCII, nearly every name, is passed over without decoding.
  size_t pos = AsciiPrefixLength(text.data(), text.size());
  if (pos == text.size()) return false;
  bool multi = false;
  while (pos < text.size()) {
    uint32_t cp = 0;
    const size_t len = DecodeUtf8(text.data(), text.size(), pos, cp);
    if (len == 0) return false;
    if (len > 1) multi = true;
    pos += len;
  }
  return multi;
}

bool CmdCouldMisread(const std::string& text) {
  for (const char c : text) {
    const uint8_t b = static_cast<uint8_t>(c);
    if (b < 0x20 || b > 0x7E) return true;
    switch (c) {
      case kPlaceholder: case '%': case '!': case '^': case '"': return true;
      default: break;
    }
  }
  return false;
}

}  // namespace dv
