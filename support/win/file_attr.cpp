// File attributes: the host's bits are the program's own (read-only,
// hidden, system, directory, archive), and the read-only one can be set.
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

// Only the read-only bit is taken from `attr`: hidden, system and archive
// stay as the file has them.
int SetFileAttr(const std::string& hostPath, uint8_t attr) {
  if (FileStore* store = ActiveFileStore()) return store->SetAttr(hostPath, attr);
  const std::wstring path = host::ApiPath(hostPath);
  const DWORD now = GetFileAttributesW(path.c_str());
  if (now == INVALID_FILE_ATTRIBUTES) return static_cast<int>(GetLastError());
  const DWORD wanted = (attr & kAttrReadOnly) != 0 ? (now | FILE_ATTRIBUTE_READONLY)
                                                   : (now & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  if (wanted == now) return 0;
  // NORMAL is the host's word for "no bit at all".
  const DWORD set = (wanted & ~static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY)) == 0 ? FILE_ATTRIBUTE_NORMAL : wanted;
  return SetFileAttributesW(path.c_str(), set) ? 0 : static_cast<int>(GetLastError());
}

}  // namespace dv
