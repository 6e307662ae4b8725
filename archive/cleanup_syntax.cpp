/*
 * Turns field values into text for a batch file's lines and back, in two separate encodings.
 * QuoteCleanupField and SplitCleanupFields handle the CALL line, where quotes, '^' and a doubled
 * '%' protect a field but control characters and '"' are lost to '?'. AppendCommentField and
 * ReadCommentField handle the REM line, whose %XX form gives back the exact bytes. CleanupLinePair
 * writes both lines for one suspect. No state is kept between calls, but the writer and reader of
 * each line share a character test, so changing IsSeparator or IsEscapedInComment changes both
 * sides, and also how lines already written are read.
 */
#include "archive/cleanup_syntax.h"

#include <cstdint>
#include <string>

namespace dv {

namespace {

constexpr char kPlaceholder = '?';

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == ',' || c == ';' || c == '='; }
// The cast matters where char is signed: without it bytes from 0x80 up would be negative, count as
// control characters and turn into '?'.
bool IsControl(char c) { return static_cast<uint8_t>(c) < 0x20; }

bool NeedsQuotes(const std::string& field) {
  // An empty field left bare would vanish between two separators; as "" it still counts as a
  // field.
  if (field.empty()) return true;
  for (const char c : field) {
    if (IsSeparator(c) || c == '"') return true;
  }
  return false;
}

bool IsEscapedInComment(uint8_t c) {
  // The blank (0x20) is included because it ends a field in the comment.
  if (c <= 0x20 || c >= 0x7F) return true;
  switch (c) {
    case '%': case '"': case '^': case '&': case '|': case '<': case '>': return true;
    default: return false;
  }
}

void AppendCommentField(const std::string& field, std::string& out) {
  static const char kHex[] = "0123456789ABCDEF";
  if (field.empty()) {
    out += '.';
    return;
  }
  // A lone "." already stands for the empty field, so a field that is one dot takes the escape;
  // dots in longer text stay plain.
  if (field == ".") {
    out += "%2E";
    return;
  }
  for (const char c : field) {
    const uint8_t b = static_cast<uint8_t>(c);
    if (!IsEscapedInComment(b)) {
      out += c;
      continue;
    }
    out += '%';
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
}

// Lower-case digits give -1: the writer makes upper-case ones, and each byte keeps a single
// accepted spelling.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One field as AppendCommentField wrote it, and nothing else: a byte that
// would have been escaped, or an escape of one that would not, is refused.
bool ReadCommentField(const std::string& text, std::string& field) {
  field.clear();
  if (text.empty()) return false;
  if (text == ".") return true;
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t c = static_cast<uint8_t>(text[i]);
    if (c != '%') {
      if (IsEscapedInComment(c)) return false;
      field += text[i];
      continue;
    }
    // Two digits must follow the '%': in "A%4" i is 1, so i + 2 equals the size 3 and the text is
    // refused.
    if (i + 2 >= text.size()) return false;
    const int high = HexValue(text[i + 1]), low = HexValue(text[i + 2]);
    if (high < 0 || low < 0) return false;
    const uint8_t b = static_cast<uint8_t>(high * 16 + low);
    // "%41" is refused because 'A' is written plainly, and "%2E" passes only as the whole field,
    // three characters long.
    if (!IsEscapedInComment(b) && !(b == '.' && text.size() == 3)) return false;
    field += static_cast<char>(b);
    i += 2;
  }
  return true;
}

const char kCommentStart[] = "REM @ ";

}  // namespace

std::string QuoteCleanupField(const std::string& field) {
  std::string out;
  out.reserve(field.size() + 2);
  if (NeedsQuotes(field)) {
    out += '"';
    for (const char c : field) {
      // A tab puts the field in quotes and is a control character too, so it still ends up as '?'.
      if (IsControl(c) || c == '"') out += kPlaceholder;
      else if (c == '%') out += "%%";
      else out += c;
    }
    // A program that reads its arguments the usual way takes \" for a
    // quote: the backslashes in front of the closing quote go doubled, which
    // it reads back as one each, and cmd.exe's %~2 hands on as a doubled
    // separator that every path lookup takes for one.
    size_t trailing = 0;
    while (trailing < field.size() && field[field.size() - 1 - trailing] == '\\') ++trailing;
    out.append(trailing, '\\');
    out += '"';
    return out;
  }
  for (const char c : field) {
    if (IsControl(c)) {
      out += kPlaceholder;
      continue;
    }
    switch (c) {
      case '&':
      case '|':
      case '<':
      case '>':
      case '^':
        out += '^';
        out += c;
        break;
      case '%':
        out += "%%";
        break;
      default:
        out += c;
    }
  }
  return out;
}

bool SplitCleanupFields(const std::string& text, std::vector<std::string>& fields,
                        std::string& problem) {
  fields.clear();
  std::string field;
  bool inField = false, quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Tested ahead of the quotes because '%' is doubled inside them as well.
    if (c == '%') {
      // A single '%' would be a variable to the interpreter.
      if (i + 1 >= text.size() || text[i + 1] != '%') {
        problem = "einzelnes %";
        return false;
      }
      field += '%';
      inField = true;
      ++i;
      continue;
    }
    if (c == '"') {
      // The doubled backslashes in front of a closing quote are one each.
      if (quoted) {
        size_t run = 0;
        while (run < field.size() && field[field.size() - 1 - run] == '\\') ++run;
        // Two backslashes shrink to one and four to two; an odd run cannot come from doubling and
        // stays as it is.
        if (run >= 2 && run % 2 == 0) field.resize(field.size() - run / 2);
      }
      // A quote only switches the mode, so text touching it joins the same field: A"B C"D gives AB
      // CD. Setting inField lets "" come out as an empty field.
      quoted = !quoted;
      inField = true;
      continue;
    }
    if (quoted) {
      field += c;
      continue;
    }
    if (IsSeparator(c)) {
      // Several separators in a row give no empty fields, since inField is false after the first.
      if (inField) fields.push_back(field);
      field.clear();
      inField = false;
      continue;
    }
    if (c == '^') {
      if (i + 1 >= text.size()) {
        problem = "^ am Zeilenende";
        return false;
      }
      field += text[++i];
      inField = true;
      continue;
    }
    if (c == '&' || c == '|' || c == '<' || c == '>') {
      problem = std::string("ungesch\x81tztes ") + c;
      return false;
    }
    field += c;
    inField = true;
  }
  if (quoted) {
    problem = "offenes \"";
    return false;
  }
  if (inField) fields.push_back(field);
  return true;
}

std::string ExactPlaceComment(const std::string& start, const std::string& below,
                              const std::string& name) {
  std::string out = kCommentStart;
  AppendCommentField(start, out);
  out += ' ';
  AppendCommentField(below, out);
  out += ' ';
  AppendCommentField(name, out);
  return out;
}

namespace {
// Where the fields of the comment begin; npos when the line is none.
size_t CommentFields(const std::string& line) {
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '@')) ++i;
  for (const char* k = kCommentStart; *k != '\0'; ++k, ++i) {
    if (i >= line.size()) return std::string::npos;
    // Only ASCII letters are raised, so "rem @ " matches as well.
    const char c = line[i] >= 'a' && line[i] <= 'z' ? static_cast<char>(line[i] - 'a' + 'A') : line[i];
    if (c != *k) return std::string::npos;
  }
  return i;
}
}  // namespace

std::string CleanupLinePair(const std::string& workPath, int reason, const std::string& dir,
                            const std::string& name, bool exact, const std::string& start,
                            const std::string& below, const std::string& hostName) {
  std::string lines;
  if (exact) lines = ExactPlaceComment(start, below, hostName) + "\r\n";
  lines += "CALL " + QuoteCleanupField(workPath) + " " + std::to_string(reason) + " " +
           QuoteCleanupField(dir) + " " + QuoteCleanupField(name) + "\r\n";
  return lines;
}

bool IsExactPlaceComment(const std::string& line) { return CommentFields(line) != std::string::npos; }

bool ReadExactPlaceComment(const std::string& line, std::string& start, std::string& below,
                           std::string& name) {
  size_t from = CommentFields(line);
  if (from == std::string::npos) return false;
  std::string* fields[3] = {&start, &below, &name};
  for (int f = 0; f < 3; ++f) {
    // The first two fields end at a blank and the last takes the rest of the line, where a stray
    // blank makes ReadCommentField refuse it. The outputs may already be overwritten when this
    // returns false.
    const size_t end = f < 2 ? line.find(' ', from) : line.size();
    if (end == std::string::npos || !ReadCommentField(line.substr(from, end - from), *fields[f]))
      return false;
    from = end + 1;
  }
  // A name written as "." reads back empty, and a place without a name is refused.
  return !name.empty();
}

}  // namespace dv
