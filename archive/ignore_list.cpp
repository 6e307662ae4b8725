#include "archive/ignore_list.h"

#include "support/platform.h"
#include "support/text.h"
#include "support/text_file.h"

namespace dv {

namespace {
constexpr size_t kIgnoreLineLimit = 255;
}  // namespace

std::vector<std::string> LoadIgnoreList(const CompanionFiles& companions) {
  std::vector<std::string> names;
  names.reserve(kIgnoreListCapacity);
  TextFile list;
  if (const int error = list.Open(HostPathIn(companions.HostDir, kIgnoreListName))) {
    // One that is there but cannot be read is not missing: the user is told why.
    if (IsMissing(error)) WriteLine("File fehlt : " + companions.ListPath);
    else WriteLine("Error Open (IO : " + std::to_string(error) + "): " + companions.ListPath);
    WriteLine("NIX wird ignoriert...");
    return names;
  }
  while (!list.AtEnd() && names.size() < kIgnoreListCapacity) {
    const std::string name = UpperCaseUmlaut(TrimBlanks(list.ReadLine(kIgnoreLineLimit)));
    if (!name.empty()) names.push_back(name);
  }
  list.Close();
  return names;
}

}  // namespace dv
