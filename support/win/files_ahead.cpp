// Windows scans on the walk's own thread alone: no file is held open ahead.
#include "support/platform.h"

namespace dv {

size_t FilesAheadAllowed() { return 0; }

FolderRef HoldFolder(const FolderRef& folder, int& error) {
  (void)error;
  return folder;
}

}  // namespace dv
