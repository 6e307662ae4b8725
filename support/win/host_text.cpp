// Text between the program (850) and the host: UTF-16 at the API, WTF-8 in
// host paths, so that every name the file system holds can be named again.
#include "support/codepage.h"
#include "support/win/host.h"

namespace dv {
namespace host {

namespace {

constexpr wchar_t kReplacement = 0xFFFD;

bool IsHigh(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// One code point of WTF-8 at text[pos] (a surrogate on its own allowed);
// its length, 0 for a byte that starts no sequence.
size_t DecodeWtf8(const std::string& text, size_t pos, uint32_t& cp) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t b0 = byte(pos);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  size_t len = 0;
  uint32_t value = 0, least = 0;
  // The lead byte gives the length, its own payload bits and the smallest value that needs that
  // many bytes.
  if ((b0 & 0xE0) == 0xC0) len = 2, value = b0 & 0x1F, least = 0x80;
  else if ((b0 & 0xF0) == 0xE0) len = 3, value = b0 & 0x0F, least = 0x800;
  else if ((b0 & 0xF8) == 0xF0) len = 4, value = b0 & 0x07, least = 0x10000;
  else return 0;
  if (pos + len > text.size()) return 0;
  for (size_t i = 1; i < len; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(pos + i) & 0x3F);
  }
  // Overlong forms are refused: C0 AF would decode to 2F, a plain '/', but 2F is below the least
  // value 80 for two bytes.
  if (value < least || value > 0x10FFFF) return 0;
  cp = value;
  return len;
}

}  // namespace

std::wstring WideFromWtf8(const std::string& text) {
  std::wstring wide;
  // Enough for any input: no sequence yields more UTF-16 units than it has bytes, four bytes
  // giving two units at most.
  wide.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    uint32_t cp = 0;
    const size_t len = DecodeWtf8(text, pos, cp);
    // A bad byte costs one replacement character and only that byte is skipped, so the loop moves
    // on and picks up at the next valid sequence. A cut-off E2 82 at the end gives two
    // replacements.
    if (len == 0) {
      wide.push_back(kReplacement);
      ++pos;
      continue;
    }
    pos += len;
    if (cp >= 0x10000) {
      // Above FFFF a surrogate pair is needed. For 1F600 the remainder is F600; its upper ten bits
      // give D83D and its lower ten DE00.
      cp -= 0x10000;
      wide.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
      wide.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      wide.push_back(static_cast<wchar_t>(cp));
    }
  }
  return wide;
}

std::string Wtf8FromWide(const wchar_t* text, size_t size) {
  std::string out;
  out.reserve(size);
  for (size_t i = 0; i < size; ++i) {
    uint32_t u = static_cast<uint16_t>(text[i]);
    if (IsHigh(u) && i + 1 < size && IsLow(static_cast<uint16_t>(text[i + 1]))) {
      // The reverse of the split in WideFromWtf8: D83D and DE00 give 10000 + F400 + 200 = 1F600.
      // Both units are used up, hence the extra step of i.
      u = 0x10000 + ((u - 0xD800) << 10) + (static_cast<uint16_t>(text[i + 1]) - 0xDC00);
      ++i;
    }
    if (u < 0x80) {
      out.push_back(static_cast<char>(u));
    } else if (u < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (u >> 6)));
      out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else if (u < 0x10000) {  // a lone surrogate too: that is what WTF-8 allows
      // A lone D800 becomes ED A0 80, which DecodeWtf8 accepts, so such a name comes back
      // unchanged.
      out.push_back(static_cast<char>(0xE0 | (u >> 12)));
      out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (u >> 18)));
      out.push_back(static_cast<char>(0x80 | ((u >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    }
  }
  return out;
}

void ProgramTextInto(const wchar_t* text, size_t size, std::string& into) {
  into.clear();
  for (size_t i = 0; i < size; ++i) {
    const uint16_t u = static_cast<uint16_t>(text[i]);
    if (u < 0x80) {
      into.push_back(static_cast<char>(u));
      continue;
    }
    // Skips the low half while u keeps the high one, so the test below turns a whole pair into one
    // placeholder, not two. A lone surrogate also gives one and never reaches Cp850Of.
    if (IsHigh(u) && i + 1 < size && IsLow(static_cast<uint16_t>(text[i + 1]))) ++i;
    into.push_back(static_cast<char>(IsHigh(u) || IsLow(u) ? kPlaceholder : Cp850Of(u)));
  }
}

std::string ProgramTextOf(const std::wstring& text) {
  std::string into;
  ProgramTextInto(text.data(), text.size(), into);
  return into;
}

// This direction can lose characters, so the result is not a sure way back to the file; host paths
// stay in WTF-8 for that.
std::string ToProgramText(const std::string& hostText) { return ProgramTextOf(WideFromWtf8(hostText)); }

std::string ToHostText(const std::string& programText) { return Utf8From850(programText); }

std::wstring WideFrom850(const std::string& programText) {
  // One unit per byte is exact, because every character of code page 850 fits in a single UTF-16
  // unit.
  std::wstring wide(programText.size(), L'\0');
  for (size_t i = 0; i < programText.size(); ++i)
    wide[i] = static_cast<wchar_t>(UnicodeOf850(static_cast<uint8_t>(programText[i])));
  return wide;
}

}  // namespace host
}  // namespace dv
