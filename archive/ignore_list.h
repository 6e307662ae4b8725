#pragma once
#include <string>
#include <vector>

#include "archive/companion_files.h"

namespace dv {

constexpr size_t kIgnoreListCapacity = 100;

// Reads the names the user wants ignored from DALVOREN.DAT in the companion
// folder: upper-case, in file order, at most 100. A missing file is reported
// and ignores nothing.
std::vector<std::string> LoadIgnoreList(const CompanionFiles& companions);

}  // namespace dv
