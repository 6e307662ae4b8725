#include "support/text.h"

#include <cstdio>

namespace dv {

namespace {
constexpr std::array<uint8_t, 256> MakeUpperTable() {
  std::array<uint8_t, 256> bytes{};
  for (int c = 0; c < 256; ++c) bytes[c] = static_cast<uint8_t>(c);
  for (int c = 'a'; c <= 'z'; ++c) bytes[c] = static_cast<uint8_t>(c - 32);
  bytes[0x84] = 0x8E;  // ä
  bytes[0x94] = 0x99;  // ö
  bytes[0x81] = 0x9A;  // ü
  return bytes;
}
}  // namespace

const std::array<uint8_t, 256> kUpperUmlaut = MakeUpperTable();

std::string HexByte(uint8_t value) {
  static const char kDigits[] = "0123456789ABCDEF";
  return {kDigits[value >> 4], kDigits[value & 0x0F]};
}

std::string FormatDateTime(PackedDateTime value) {
  std::string text;
  AppendDateTime(value, text);
  return text;
}

void AppendDateTime(PackedDateTime value, std::string& into) {
  // Every field fits its width (day, month, hour, minute and second are
  // below 64, the year is 1980 to 2107), so zero-padding each field to its
  // width is plain digit writing; done by hand, as verbose runs print this
  // for every member.
  const DateTimeParts p = UnpackDateTime(value);
  char text[19];
  auto put = [&text](int at, unsigned n, int width) {
    for (int i = width - 1; i >= 0; --i, n /= 10) text[at + i] = static_cast<char>('0' + n % 10);
  };
  put(0, p.Day, 2);
  text[2] = '.';
  put(3, p.Month, 2);
  text[5] = '.';
  put(6, p.Year, 4);
  text[10] = '-';
  put(11, p.Hour, 2);
  text[13] = ':';
  put(14, p.Min, 2);
  text[16] = ':';
  put(17, p.Sec, 2);
  into.append(text, sizeof text);
}

std::string TrimBlanks(const std::string& s) {
  size_t begin = 0, end = s.size();
  while (end > begin && static_cast<unsigned char>(s[end - 1]) <= 0x20) --end;
  while (begin < end && static_cast<unsigned char>(s[begin]) <= 0x20) ++begin;
  return s.substr(begin, end - begin);
}

std::string UpperCaseUmlaut(const std::string& s) {
  std::string out;
  AppendUpperCaseUmlaut(s, out);
  return out;
}

void AppendUpperCaseUmlaut(const std::string& s, std::string& into) {
  const size_t from = into.size();
  into += s;
  for (size_t i = from; i < into.size(); ++i)
    into[i] = static_cast<char>(UpperUmlautByte(static_cast<uint8_t>(into[i])));
}

std::string PadUpper(const std::string& s, uint16_t width) {
  std::string padded(s);
  if (padded.size() < width) padded.append(width - padded.size(), ' ');
  return UpperCaseUmlaut(padded);
}

}  // namespace dv
