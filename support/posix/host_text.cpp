// Text between the program (850) and the host (the locale's charset). UTF-8
// and plain ASCII locales are handled by our own table; any other charset
// goes through iconv, by way of UTF-8.
#include <iconv.h>
#include <langinfo.h>
#include <strings.h>

#include <cerrno>
#include <cstring>

#include "support/codepage.h"
#include "support/posix/host.h"

namespace dv {
namespace host {

namespace {

struct Charset {
  bool Utf8 = true;
  iconv_t ToHost = reinterpret_cast<iconv_t>(-1);    // UTF-8 -> locale
  iconv_t FromHost = reinterpret_cast<iconv_t>(-1);  // locale -> UTF-8
};

Charset charset;

bool IsUtf8OrAscii(const char* name) {
  static const char* const kNames[] = {"UTF-8", "UTF8", "ANSI_X3.4-1968", "ASCII", "US-ASCII"};
  for (const char* n : kNames) {
    if (strcasecmp(name, n) == 0) return true;
  }
  return false;
}

// Converts through `cd`; what the other side lacks becomes the placeholder.
std::string Convert(iconv_t cd, const std::string& in, bool inputIsUtf8) {
  std::string out(in.size() * 2 + 16, '\0');
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  size_t done = 0;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  for (;;) {
    char* dst = &out[done];
    size_t dstLeft = out.size() - done;
    const size_t r = srcLeft == 0 ? iconv(cd, nullptr, nullptr, &dst, &dstLeft)
                                  : iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    done = out.size() - dstLeft;
    if (r != static_cast<size_t>(-1)) {
      if (srcLeft == 0) break;
      continue;
    }
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    // EILSEQ or EINVAL: step over one character and show the placeholder.
    size_t skip = 1;
    if (inputIsUtf8) {
      uint32_t cp = 0;
      const size_t len = DecodeUtf8(src, srcLeft, 0, cp);
      if (len > 0) skip = len;
    }
    src += skip;
    srcLeft -= skip;
    if (done == out.size()) out.resize(out.size() * 2);
    out[done++] = kPlaceholder;
  }
  out.resize(done);
  return out;
}

}  // namespace

bool UseCharset(const char* name) {
  if (!charset.Utf8) {
    iconv_close(charset.ToHost);
    iconv_close(charset.FromHost);
    charset = Charset();
  }
  if (name == nullptr || *name == '\0' || IsUtf8OrAscii(name)) return true;
  iconv_t to = iconv_open(name, "UTF-8");
  iconv_t from = iconv_open("UTF-8", name);
  if (to == reinterpret_cast<iconv_t>(-1) || from == reinterpret_cast<iconv_t>(-1)) {
    if (to != reinterpret_cast<iconv_t>(-1)) iconv_close(to);
    if (from != reinterpret_cast<iconv_t>(-1)) iconv_close(from);
    return false;  // a charset iconv does not know: stay with UTF-8
  }
  charset.Utf8 = false;
  charset.ToHost = to;
  charset.FromHost = from;
  return true;
}

void ChooseCharset() { UseCharset(nl_langinfo(CODESET)); }

std::string ToProgramText(const std::string& hostText) {
  if (charset.Utf8) return Cp850FromUtf8(hostText);
  return Cp850FromUtf8(Convert(charset.FromHost, hostText, false));
}

void ProgramTextInto(const char* hostText, std::string& into) {
  into.clear();
  const size_t size = std::strlen(hostText);
  if (charset.Utf8) return AppendCp850FromUtf8(hostText, size, into);
  const std::string utf8 = Convert(charset.FromHost, std::string(hostText, size), false);
  AppendCp850FromUtf8(utf8.data(), utf8.size(), into);
}

std::string ToHostText(const std::string& programText) {
  if (AsciiPrefixLength(programText.data(), programText.size()) == programText.size()) return programText;
  if (charset.Utf8) return Utf8From850(programText);
  return Convert(charset.ToHost, Utf8From850(programText), true);
}

std::string ToConsoleText(const std::string& programText) { return ToHostText(programText); }

void AppendConsoleText(const char* programText, size_t size, std::string& into) {
  // Nearly every line is plain ASCII, the same in every charset: no copy.
  if (AsciiPrefixLength(programText, size) == size) {
    into.append(programText, size);
    return;
  }
  into += ToConsoleText(std::string(programText, size));
}

}  // namespace host
}  // namespace dv
