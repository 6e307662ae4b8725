#pragma once
#include <string>
#include <vector>

namespace dv {

// Appends the words of `text` split at every code up to 32, as the original
// command line was read: no word holds a blank or a control code.
void AppendBlankWords(const std::string& text, std::vector<std::string>& words);

}  // namespace dv
