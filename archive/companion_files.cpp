#include "archive/companion_files.h"

#include "support/platform.h"

namespace dv {

namespace {
// The program's directory in program form, its last '\' included.
std::string DirectoryOfProgram() {
  const std::string path = ProgramPath();
  const size_t cut = path.find_last_of('\\');
  if (cut == std::string::npos) return ".\\";
  return path.substr(0, cut + 1);
}
}  // namespace

CompanionFiles FindCompanionFiles() {
  CompanionFiles files;
  files.ProgramDir = DirectoryOfProgram();
  files.CleanupPath = files.ProgramDir + "ZIP_CLN.CMD";
  files.WorkPath = files.ProgramDir + "ZIP_WORK";
  files.ListPath = files.ProgramDir + "DALVOREN.DAT";
  return files;
}

}  // namespace dv
