#include "archive/companion_files.h"

#include "support/platform.h"

namespace dv {

namespace {
constexpr char kHomeVariable[] = "DALVOREN_HOME";  // an installed program's folder is not writable
}  // namespace

std::string CompanionHostDir() {
  const std::string home = GetHostEnv(kHomeVariable);
  return home.empty() ? ProgramFolder() : RealFolder(home);
}

CompanionFiles FindCompanionFiles() {
  CompanionFiles files;
  files.HostDir = CompanionHostDir();
  files.ProgramDir = ProgramFormOf(files.HostDir);
  files.CleanupPath = files.ProgramDir + kCleanupFileName;
  files.WorkPath = files.ProgramDir + "ZIP_WORK";
  files.ListPath = files.ProgramDir + kIgnoreListName;
  return files;
}

}  // namespace dv
