#pragma once
// The test hook into the file steps (SetFileStepHook), as the hosts call it.
#include <string>

#include "support/platform.h"

namespace dv {
namespace host {

void CallFileStepHook(FileStep step, const std::string& hostPath);
bool FileStepHookSet();

}  // namespace host
}  // namespace dv
