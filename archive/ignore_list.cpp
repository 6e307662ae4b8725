#include "archive/ignore_list.h"

#include "support/platform.h"
#include "support/text.h"
#include "support/text_file.h"

namespace dv {

CompanionFiles Companions;

namespace {
constexpr size_t kIgnoreLineLimit = 255;

// The program's directory in program form, its last '\' included.
std::string DirectoryOfProgram() {
  const std::string path = ProgramPath();
  const size_t cut = path.find_last_of('\\');
  if (cut == std::string::npos) return ".\\";
  return path.substr(0, cut + 1);
}
}  // namespace

void LoadIgnoreList() {
  Companions.IgnoreList.clear();
  Companions.ProgramDir = DirectoryOfProgram();
  // Both are needed by the clean-up file whatever becomes of the list.
  Companions.CleanupPath = Companions.ProgramDir + "ZIP_CLN.CMD";
  Companions.WorkPath = Companions.ProgramDir + "ZIP_WORK";

  const std::string listPath = Companions.ProgramDir + "DALVOREN.DAT";
  TextFile list;
  if (list.Open(HostPathOf(listPath)) != 0) {
    WriteLine("File fehlt : " + listPath);
    WriteLine("NIX wird ignoriert...");
    return;
  }
  while (!list.AtEnd() && Companions.IgnoreList.size() < kIgnoreListCapacity) {
    const std::string name = UpperCaseUmlaut(TrimBlanks(list.ReadLine(kIgnoreLineLimit)));
    if (!name.empty()) Companions.IgnoreList.push_back(name);
  }
  list.Close();
}

}  // namespace dv
