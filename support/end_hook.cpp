#include "support/end_hook.h"

#include <atomic>

#include "support/platform.h"
#include "support/windowed_byte_file.h"

namespace dv {

namespace {

std::atomic<void (*)()> endHook{nullptr};

}  // namespace

void SetEndHook(void (*hook)()) { endHook.store(hook); }

void host::CallEndHook() {
  WindowedByteFile::RefuseReads();
  if (void (*hook)() = endHook.exchange(nullptr)) hook();
}

}  // namespace dv
