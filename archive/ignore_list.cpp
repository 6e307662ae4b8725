#include "archive/ignore_list.h"

#include "support/platform.h"
#include "support/text.h"
#include "support/text_file.h"

namespace dv {

CompanionFiles Companions;

namespace {
constexpr size_t kIgnoreLineLimit = 255;
constexpr char kHomeVariable[] = "DALVOREN_HOME";  // an installed program's folder is not writable
}  // namespace

std::string CompanionHostDir() {
  const std::string home = GetHostEnv(kHomeVariable);
  return home.empty() ? ProgramFolder() : RealFolder(home);
}

void ComposeCompanionPaths() {
  // The files are reached through the folder's host path; its program form,
  // where a character 850 lacks is a placeholder, only names them in texts.
  Companions.HostDir = CompanionHostDir();
  Companions.ProgramDir = ProgramFormOf(Companions.HostDir);
  Companions.CleanupPath = Companions.ProgramDir + "ZIP_CLN.CMD";
  Companions.WorkPath = Companions.ProgramDir + "ZIP_WORK";
}

void LoadIgnoreList() {
  Companions.IgnoreList.clear();
  // Both paths are needed by the clean-up file whatever becomes of the list.
  ComposeCompanionPaths();

  const std::string listPath = Companions.ProgramDir + "DALVOREN.DAT";
  TextFile list;
  if (list.Open(HostPathIn(Companions.HostDir, "DALVOREN.DAT")) != 0) {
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
