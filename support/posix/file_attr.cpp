// File attributes: what the host's mode means as the program's attribute
// byte, and the one bit that can be set (read-only = no owner write).
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>

#include "support/platform.h"
#include "support/posix/host.h"

namespace dv {

void host::DescribeEntry(const struct stat& st, uint8_t& attr, PackedDateTime& time, int32_t& size) {
  attr = 0;
  if (S_ISDIR(st.st_mode)) attr |= kAttrDirectory;
  if (S_ISREG(st.st_mode)) attr |= kAttrArchive;
  if ((st.st_mode & S_IWUSR) == 0) attr |= kAttrReadOnly;
  time = PackedFromHostTime(st.st_mtime);
  size = 0;
  if (S_ISREG(st.st_mode))
    size = st.st_size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(st.st_size);
}

int SetFileAttr(const std::string& hostPath, uint8_t attr) {
  if (FileStore* store = ActiveFileStore()) return store->SetAttr(hostPath, attr);
  struct stat st {};
  if (stat(hostPath.c_str(), &st) != 0) return errno;
  const mode_t mode = st.st_mode & 07777;
  const mode_t wanted = (attr & kAttrReadOnly) != 0 ? (mode & ~static_cast<mode_t>(S_IWUSR))
                                                    : (mode | S_IWUSR);
  if (wanted == mode) return 0;
  return chmod(hostPath.c_str(), wanted) == 0 ? 0 : errno;
}

}  // namespace dv
