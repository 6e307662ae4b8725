// The clean-up command file: a batch file that will be run, so it is never
// written through a link or a second hard link, never shared with another run
// while it is written, and never emptied before it is ours. A lock the file
// system cannot give (ENOLCK, on some network file systems) refuses it too.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "support/platform.h"
#include "support/posix/host.h"

namespace dv {

std::unique_ptr<ByteFile> OpenCommandFile(const std::string& hostPath, CommandFileOpen how,
                                          int& error) {
  // A file-size limit must show as a failed write the caller can undo, not
  // end the run in the middle of a line.
  if (how != CommandFileOpen::Read) std::signal(SIGXFSZ, SIG_IGN);

  int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;  // a FIFO must not make the open wait
  switch (how) {
    case CommandFileOpen::Read: flags |= O_RDONLY; break;
    case CommandFileOpen::Append: flags |= O_RDWR; break;
    case CommandFileOpen::Overwrite: flags |= O_RDWR | O_CREAT; break;
  }
  const int fd = ::open(hostPath.c_str(), flags, 0666);
  if (fd < 0) {
    error = errno;
    return nullptr;
  }
  const auto refuse = [&](int why) -> std::unique_ptr<ByteFile> {
    error = why;
    ::close(fd);
    return nullptr;
  };
  struct stat st {};
  if (fstat(fd, &st) != 0) return refuse(errno);
  if (const int why = host::RefusalOf(st)) return refuse(why);
  // A second name of the file may lie where anyone can change it: refused
  // like a link, whose target may be anyone's.
  if (st.st_nlink > 1) return refuse(EMLINK);
  if (how != CommandFileOpen::Read) {
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) return refuse(errno);
    if (how == CommandFileOpen::Overwrite && st.st_size > 0) {
      if (ftruncate(fd, 0) != 0) return refuse(errno);
      st.st_size = 0;
    }
  }
  error = 0;
  return host::ByteFileOn(fd, static_cast<int64_t>(st.st_size));
}

}  // namespace dv
