#include "support/text.h"

#include <cstdio>

namespace dv {

void SlashesToBackslashes(std::string& s) {
  for (char& c : s)
    if (c == '/') c = '\\';
}

std::string HexByte(uint8_t value) {
  static const char kDigits[] = "0123456789ABCDEF";
  return {kDigits[value >> 4], kDigits[value & 0x0F]};
}

std::string ZeroPadded(int16_t number, int16_t width) {
  char text[32];
  // Widths above 20 are held to 20, the longest text the routine gives.
  const int w = width > 20 ? 20 : width;
  std::snprintf(text, sizeof text, "%*d", w > 0 ? w : 0, static_cast<int>(number));
  std::string s(text);
  for (int i = 0; i < w && i < static_cast<int>(s.size()); ++i)
    if (s[i] == ' ') s[i] = '0';
  return s;
}

std::string FormatDateTime(PackedDateTime value) {
  const DateTimeParts p = UnpackDateTime(value);
  auto f = [](unsigned n, int w) { return ZeroPadded(static_cast<int16_t>(n), static_cast<int16_t>(w)); };
  return f(p.Day, 2) + "." + f(p.Month, 2) + "." + f(p.Year, 4) + "-" + f(p.Hour, 2) + ":" + f(p.Min, 2) +
         ":" + f(p.Sec, 2);
}

std::string TrimBlanks(const std::string& s) {
  size_t begin = 0, end = s.size();
  while (end > begin && static_cast<unsigned char>(s[end - 1]) <= 0x20) --end;
  while (begin < end && static_cast<unsigned char>(s[begin]) <= 0x20) ++begin;
  return s.substr(begin, end - begin);
}

std::string UpperCaseUmlaut(const std::string& s) {
  std::string out(s);
  for (char& ch : out) ch = static_cast<char>(UpperUmlautByte(static_cast<uint8_t>(ch)));
  return out;
}

std::string PadUpper(const std::string& s, uint16_t width) {
  std::string padded(s);
  if (padded.size() < width) padded.append(width - padded.size(), ' ');
  return UpperCaseUmlaut(padded);
}

}  // namespace dv
