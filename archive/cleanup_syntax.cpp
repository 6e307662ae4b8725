#include "archive/cleanup_syntax.h"

#include <cstdint>

namespace dv {

namespace {

constexpr char kPlaceholder = '?';

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == ',' || c == ';' || c == '='; }
bool IsControl(char c) { return static_cast<uint8_t>(c) < 0x20; }

bool NeedsQuotes(const std::string& field) {
  if (field.empty()) return true;
  for (const char c : field) {
    if (IsSeparator(c) || c == '"') return true;
  }
  return false;
}

}  // namespace

std::string QuoteCleanupField(const std::string& field) {
  std::string out;
  out.reserve(field.size() + 2);
  if (NeedsQuotes(field)) {
    out += '"';
    for (const char c : field) {
      if (IsControl(c) || c == '"') out += kPlaceholder;
      else if (c == '%') out += "%%";
      else out += c;
    }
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
      quoted = !quoted;
      inField = true;
      continue;
    }
    if (quoted) {
      field += c;
      continue;
    }
    if (IsSeparator(c)) {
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

}  // namespace dv
