#include "archive/companion_files.h"

#include "support/platform.h"

namespace dv {

namespace {
constexpr char kHomeVariable[] = "DALVOREN_HOME";
constexpr char kUserFolderName[] = "dalvoren";
constexpr uint16_t kAnyEntry = 0x37;

bool Holds(const std::string& hostDir, const std::string& name) {
  DirSearch search;
  DirEntry entry;
  return search.FirstIn(hostDir, name, kAnyEntry, entry) == 0;
}

}  // namespace

CompanionFiles FindCompanionFiles() {
  CompanionFiles files;
  const std::string home = GetHostEnv(kHomeVariable);
  if (!home.empty()) {
    files.HostDir = RealFolder(home);
  } else {
    files.HostDir = ProgramFolder();
    files.BesideProgram = true;
    // An installed program's folder belongs to the system: unless it was
    // set up as a portable install, each user keeps the files in a folder
    // of their own.
    const std::string user = UserConfigFolder(kUserFolderName);
    if (!user.empty() && !Holds(files.HostDir, kIgnoreListName) &&
        !Holds(files.HostDir, kWorkScriptName) && !MayCreateFilesIn(files.HostDir)) {
      files.HostDir = RealFolder(user);
      files.BesideProgram = false;
      files.PerUser = true;
    }
  }
  files.ProgramDir = ProgramFormOf(files.HostDir);
  files.CleanupPath = files.ProgramDir + kCleanupFileName;
  files.WorkPath = files.ProgramDir + kWorkScriptName;
  files.ListPath = files.ProgramDir + kIgnoreListName;
  return files;
}

int MakeCompanionFolder(const CompanionFiles& files) {
  return files.PerUser ? MakeOwnFolder(files.HostDir) : 0;
}

}  // namespace dv
