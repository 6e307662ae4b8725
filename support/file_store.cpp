#include "support/platform.h"

namespace dv {

namespace {
// The host's files unless a test or a fuzz target puts a stand-in here.
FileStore* activeStore = nullptr;
}  // namespace

void UseFileStore(FileStore* store) { activeStore = store; }
FileStore* ActiveFileStore() { return activeStore; }

}  // namespace dv
