// File attributes: what the host's mode means as the program's attribute
// byte. Nothing here changes a mode: the owner may set the times of a file it
// cannot write, so re-dating needs no attribute changed on this host.
#include <sys/stat.h>

#include <cstdint>

#include "support/platform.h"
#include "support/posix/host.h"

namespace dv {

void host::DescribeEntry(const struct stat& st, uint8_t& attr, PackedDateTime& time, int64_t& size,
                         FileId& id) {
  attr = 0;
  if (S_ISDIR(st.st_mode)) attr |= kAttrDirectory;
  if (S_ISREG(st.st_mode)) attr |= kAttrArchive;
  if ((st.st_mode & S_IWUSR) == 0) attr |= kAttrReadOnly;
  time = PackedFromHostTime(st.st_mtime);
  size = S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
  id = IdOf(st);
}

}  // namespace dv
