// Windows scans on the walk's own thread alone: no file is held open ahead.
#include <windows.h>

#include "support/platform.h"

namespace dv {

size_t FilesAheadAllowed() { return 0; }

size_t FoldersAheadAllowed(size_t filesAhead) {
  (void)filesAhead;
  return 0;
}

FolderRef HoldFolder(const FolderRef& folder, int& error) {
  (void)error;
  return folder;
}

FolderRef OpenHeldSubfolder(const FolderRef& held, const DirEntry& subfolder, int& error) {
  (void)held;
  (void)subfolder;
  error = ERROR_NOT_SUPPORTED;
  return nullptr;
}

}  // namespace dv
