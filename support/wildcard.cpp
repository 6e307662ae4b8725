#include "support/wildcard.h"

#include <cstdint>

#include "support/text.h"

namespace dv {

namespace {

bool SameChar(char a, char b) {
  return UpperUmlautByte(static_cast<uint8_t>(a)) == UpperUmlautByte(static_cast<uint8_t>(b));
}

// Classic two-pointer match: on a mismatch the last '*' swallows one more
// character, so the cost stays bounded by pattern times name length.
// `dotAtEnd` lets the name be read as if it ended in ".".
bool Match(const std::string& p, const std::string& name, bool dotAtEnd) {
  const size_t n = name.size() + (dotAtEnd ? 1 : 0);
  auto at = [&](size_t i) { return i < name.size() ? name[i] : '.'; };
  size_t pi = 0, ni = 0, starP = std::string::npos, starN = 0;
  while (ni < n) {
    if (pi < p.size() && p[pi] == '*') {
      starP = pi++;
      starN = ni;
    } else if (pi < p.size() && (p[pi] == '?' || SameChar(p[pi], at(ni)))) {
      ++pi;
      ++ni;
    } else if (starP != std::string::npos) {
      pi = starP + 1;
      ni = ++starN;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

}  // namespace

bool HasWildcard(const std::string& pattern) {
  return pattern.find_first_of("*?") != std::string::npos;
}

bool MatchesWildcard(const std::string& pattern, const std::string& name) {
  if (Match(pattern, name, false)) return true;
  return name.find('.') == std::string::npos && Match(pattern, name, true);
}

bool FitsWithPlaceholders(const std::string& want, const std::string& have) {
  if (want.size() != have.size()) return false;
  for (size_t i = 0; i < want.size(); ++i) {
    if (want[i] != '?' && !SameChar(want[i], have[i])) return false;
  }
  return true;
}

}  // namespace dv
