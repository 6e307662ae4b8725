// The hook a test sets to change the tree at the moments that matter: between
// a listing and the open of what it listed, and before a date is set.
#include "support/platform.h"
#include "support/posix/host.h"

namespace dv {

namespace {
FileStepHook fileStepHook = nullptr;
}  // namespace

void SetFileStepHook(FileStepHook hook) { fileStepHook = hook; }

void host::CallFileStepHook(FileStep step, const std::string& hostPath) {
  if (fileStepHook) fileStepHook(step, hostPath);
}

bool host::FileStepHookSet() { return fileStepHook != nullptr; }

}  // namespace dv
