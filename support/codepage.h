#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Code page 850 <-> Unicode and UTF-8. Program text is 850 throughout; the
// host speaks UTF-8 (or the locale's charset), so every text that crosses
// the boundary goes through here.
namespace dv {

// The character '?' stands for one that 850 lacks.
constexpr char kPlaceholder = '?';

// The Unicode code point of an 850 byte (0x00-0x7F are themselves).
uint32_t UnicodeOf850(uint8_t byte);
// The 850 byte of a code point, or kPlaceholder when 850 lacks it.
uint8_t Cp850Of(uint32_t codePoint);

// Decodes one UTF-8 sequence at text[pos]. Returns its length (1 to 4) and
// the code point; an ill-formed sequence (truncated, overlong, surrogate,
// beyond U+10FFFF) returns 0 and leaves codePoint alone.
size_t DecodeUtf8(const char* text, size_t size, size_t pos, uint32_t& codePoint);
void AppendUtf8(uint32_t codePoint, std::string& into);

// 850 bytes as UTF-8.
std::string Utf8From850(const std::string& text);
// UTF-8 as 850. A byte that starts no well-formed sequence is taken as the
// Latin-1 character of that value, so a name in some older charset still
// reads sensibly and nothing is ever refused.
std::string Cp850FromUtf8(const std::string& text);
// The same, appended to `into` (lets a caller reuse one buffer).
void AppendCp850FromUtf8(const char* text, size_t size, std::string& into);
// `units` UTF-16LE code units at `text` appended as 850; a surrogate
// without its partner becomes kPlaceholder.
void AppendCp850FromUtf16Le(const uint8_t* text, size_t units, std::string& into);
// How many of the first bytes are plain ASCII (below 0x80): what 850, UTF-8
// and the host's charsets all spell alike.
size_t AsciiPrefixLength(const char* text, size_t size);
// True when the text is well-formed UTF-8 and holds at least one multi-byte
// sequence (plain ASCII is 850 as it stands).
bool IsMultiByteUtf8(const std::string& text);

// Whether cmd.exe could read 850 text otherwise than it is meant: the
// placeholder (a wildcard there), any byte outside printable ASCII (read in
// the console's code page, which need not be 850), '%', '!' and '^'
// (expanded or taken away once more under CALL or with delayed expansion by
// one cmd.exe and not by another), and '"'.
bool CmdCouldMisread(const std::string& text);

}  // namespace dv
