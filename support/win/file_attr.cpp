// File attributes: the host's bits are the program's own (read-only,
// hidden, system, directory, archive). Nothing here changes one.
#include "support/platform.h"
#include "support/win/host.h"

namespace dv {

uint8_t host::AttrOf(DWORD attributes) {
  constexpr DWORD kKnown = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                           FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE;
  return static_cast<uint8_t>(attributes & kKnown);
}

bool host::IsLinkTag(DWORD attributes, DWORD reparseTag) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return false;
  return reparseTag == IO_REPARSE_TAG_SYMLINK || reparseTag == IO_REPARSE_TAG_MOUNT_POINT;
}

}  // namespace dv
