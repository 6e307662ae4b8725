// The byte file on a host file descriptor, read through the shared window.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>

#include "support/platform.h"
#include "support/posix/host.h"
#include "support/windowed_byte_file.h"

namespace dv {

namespace {

class PosixByteFile final : public WindowedByteFile {
 public:
  PosixByteFile(int fd, int64_t size) : WindowedByteFile(size, EBADF), fd_(fd) {}
  // The path the test hook is told of before the date is set.
  std::string HookPath;
  ~PosixByteFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  int SetLastWrite(PackedDateTime when) override {
    if (fd_ < 0) return EBADF;
    if (!IsCalendarMoment(when)) return kErrNotCalendar;
    return SetLastWrite(when, host::HostTimeFromPacked(when));
  }
  int SetLastWrite(PackedDateTime when, int64_t unixSeconds) override {
    if (fd_ < 0) return EBADF;
    if (!IsCalendarMoment(when)) return kErrNotCalendar;
    host::CallFileStepHook(FileStep::SetDate, HookPath);
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;  // the access time stays
    times[1].tv_sec = static_cast<time_t>(unixSeconds);
    times[1].tv_nsec = 0;
    return futimens(fd_, times) == 0 ? 0 : errno;
  }

  int64_t NextData(int64_t offset) override {
#ifdef SEEK_DATA
    if (fd_ >= 0) {
      const off_t at = ::lseek(fd_, static_cast<off_t>(offset), SEEK_DATA);
      if (at >= 0) return static_cast<int64_t>(at);
      if (errno == ENXIO) return std::max(offset, Size());  // a hole up to the end
    }
#endif
    return offset;
  }

  void Prefetch(int64_t offset, int32_t count) override {
    if (fd_ >= 0 && offset >= 0 && count > 0) posix_fadvise(fd_, offset, count, POSIX_FADV_WILLNEED);
  }

  void Close() override {
    if (fd_ < 0) return Fail(EBADF);
    const int fd = fd_;
    fd_ = -1;
    MarkClosed();
    if (::close(fd) != 0 && errno != EINTR) Fail(errno);
  }

 protected:
  // pread until `count` bytes or the end.
  int64_t ReadAt(uint8_t* into, size_t count, int64_t at) override {
    size_t done = 0;
    while (done < count) {
      const ssize_t n = ::pread(fd_, into + done, count - done, at + static_cast<int64_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        Fail(errno);
        return done > 0 ? static_cast<int64_t>(done) : -1;
      }
      if (n == 0) break;
      done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
  }

  size_t WriteAt(const uint8_t* from, size_t count, int64_t at) override {
    size_t done = 0;
    while (done < count) {
      const ssize_t n = ::pwrite(fd_, from + done, count - done, at + static_cast<int64_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        Fail(n < 0 ? errno : ENOSPC);
        break;
      }
      done += static_cast<size_t>(n);
    }
    return done;
  }

  int TruncateTo(int64_t size) override {
    return ::ftruncate(fd_, static_cast<off_t>(size)) == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

}  // namespace

// A FIFO, socket or device is refused with ENXIO: it is not a file.
int host::RefusalOf(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return 0;
  return S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
}

std::unique_ptr<ByteFile> host::ByteFileOn(int fd, int64_t size) {
  return std::unique_ptr<ByteFile>(new PosixByteFile(fd, size));
}

std::unique_ptr<ByteFile> OpenByteFile(const std::string& hostPath, OpenMode mode, int& error) {
  if (FileStore* store = ActiveFileStore()) return store->Open(hostPath, mode, error);
  int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;  // a FIFO or device must not make the open wait
  switch (mode) {
    case OpenMode::Read: flags |= O_RDONLY; break;
    case OpenMode::ReadWrite: flags |= O_RDWR; break;
    case OpenMode::Create: flags |= O_RDWR | O_CREAT; break;
  }
  const int fd = ::open(hostPath.c_str(), flags, 0666);
  if (fd < 0) {
    error = errno;
    return nullptr;
  }
  struct stat st {};
  error = fstat(fd, &st) != 0 ? errno : host::RefusalOf(st);
  if (error != 0) {
    ::close(fd);
    return nullptr;
  }
  // Emptied only now that it is known to be a plain file.
  if (mode == OpenMode::Create && st.st_size > 0 && ftruncate(fd, 0) != 0) {
    error = errno;
    ::close(fd);
    return nullptr;
  }
  // O_NONBLOCK stays: it has no effect on a regular file, and clearing it
  // would cost two more calls for every archive.
  return std::unique_ptr<ByteFile>(
      new PosixByteFile(fd, mode == OpenMode::Create ? 0 : static_cast<int64_t>(st.st_size)));
}

std::unique_ptr<ByteFile> OpenListedFile(const DirEntry& entry, int& error, FileStamp* stamp) {
  if (FileStore* store = ActiveFileStore()) return store->Open(entry.HostPath, OpenMode::Read, error);
  host::CallFileStepHook(FileStep::OpenFile, entry.HostPath);
  int dirFd = AT_FDCWD;
  const char* name = entry.HostPath.c_str();
  if (entry.In) {
    dirFd = host::FolderDescriptor(*entry.In, error);
    if (dirFd < 0) return nullptr;
    name = entry.HostName.c_str();
  }
  // Read-only: the date is set through this descriptor, which needs no
  // write access. No link is followed, and a FIFO or device does not make
  // the open wait.
  const int fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return nullptr;
  }
  struct stat st {};
  error = fstat(fd, &st) != 0 ? errno : host::RefusalOf(st);
  // Another file standing under the listed name is not the one listed.
  if (error == 0 && entry.Id.Known() && host::IdOf(st) != entry.Id) error = ESTALE;
  if (error != 0) {
    ::close(fd);
    return nullptr;
  }
  if (stamp) *stamp = host::StampOf(st);
  // The size is the opened file's own, whatever the listing saw.
  auto file = std::make_unique<PosixByteFile>(fd, static_cast<int64_t>(st.st_size));
  if (host::FileStepHookSet()) file->HookPath = entry.HostPath;
  return file;
}

}  // namespace dv
