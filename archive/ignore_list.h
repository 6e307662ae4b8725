#pragma once
#include <string>
#include <vector>

namespace dv {

constexpr size_t kIgnoreListCapacity = 100;

// Reads the names the user wants ignored from the list file (program form):
// upper-case, in file order, at most 100. A missing file is reported and
// ignores nothing.
std::vector<std::string> LoadIgnoreList(const std::string& listPath);

}  // namespace dv
