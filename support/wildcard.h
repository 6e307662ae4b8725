#pragma once
#include <string>

// Name patterns as the original file system matched them.
namespace dv {

bool HasWildcard(const std::string& pattern);
// Case-insensitive (a-z and the 850 umlauts); '*' matches any run of
// characters, dots included, '?' exactly one. A name without a dot also
// matches when the name followed by "." does, so "*.*" and "OLD.*" match
// README and OLD.
bool MatchesWildcard(const std::string& pattern, const std::string& name);
// A text of the same length, case-insensitive, where '?' fits any one byte:
// how a CALL line's 850 text (a '?' for what it cannot carry) fits a name.
bool FitsWithPlaceholders(const std::string& want, const std::string& have);

}  // namespace dv
