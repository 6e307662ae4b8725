// The byte file on a host file descriptor. Scanners read in many small steps
// close together, so reads are served from a window of the file fetched with
// one pread; every read still delivers exactly what a plain read would.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

#include "support/platform.h"
#include "support/posix/host.h"

namespace dv {

namespace {

constexpr size_t kWindowSize = 64 * 1024;
// A fill that leaves no more than this much of the file fetches all of it:
// the scanners walk on to the end of the file, and one pread costs less than
// two. The buffer holds that much.
constexpr size_t kWindowCapacity = 2 * kWindowSize;

// One buffer is kept for the next file instead of being freed: files are
// opened one after the other, and a fresh allocation of this size would cost
// a mapping or fresh pages every time.
std::atomic<uint8_t*> spareWindow{nullptr};

uint8_t* TakeWindow() {
  uint8_t* w = spareWindow.exchange(nullptr);
  return w != nullptr ? w : new uint8_t[kWindowCapacity];  // not zero-filled: only what is read counts
}

void GiveBackWindow(uint8_t* w) {
  uint8_t* none = nullptr;
  if (w != nullptr && !spareWindow.compare_exchange_strong(none, w)) delete[] w;
}
// A window fetched from the host's cache takes a few microseconds; two in a
// row that take longer came from the disk (one alone may have been a busy
// machine), and the read-ahead is woken.
constexpr std::chrono::microseconds kSlowRead{50};

void NoteReadTime(std::chrono::steady_clock::duration took) {
  static int slowInARow = 0;  // only the walk's thread reads through these files
  if (took <= kSlowRead) {
    slowInARow = 0;
  } else if (++slowInARow == 2) {
    slowInARow = 0;
    host::NoteSlowRead();
  }
}

class PosixByteFile final : public ByteFile {
 public:
  PosixByteFile(int fd, int64_t size) : fd_(fd), size_(size) {}
  // The path the test hook is told of before the date is set.
  std::string HookPath;
  ~PosixByteFile() override {
    if (fd_ >= 0) ::close(fd_);
    GiveBackWindow(window_);
  }
  PosixByteFile(const PosixByteFile&) = delete;
  PosixByteFile& operator=(const PosixByteFile&) = delete;

  void Seek(int64_t offset) override {
    if (fd_ < 0) return Fail(EBADF);
    if (offset < 0) return Fail(kErrBadOffset);
    pos_ = offset;
  }

  int32_t Read(uint8_t* into, int32_t count) override { return ReadKeeping(into, count, count); }

  int32_t ReadKeeping(uint8_t* into, int32_t count, int32_t keep) override {
    if (fd_ < 0) {
      Fail(EBADF);
      return 0;
    }
    if (count <= 0) return 0;
    if (!WindowCovers(count) && static_cast<size_t>(count) >= kWindowSize) {
      const ssize_t n = PreadFull(into, static_cast<size_t>(count), pos_);
      if (n <= 0) return 0;
      pos_ += n;
      return static_cast<int32_t>(n);
    }
    int32_t n = 0;
    const uint8_t* at = FromWindow(count, n);
    std::memcpy(into, at, static_cast<size_t>(std::min(n, std::max(keep, 0))));
    return n;
  }

  const uint8_t* Lend(int32_t count, int32_t& got) override {
    got = 0;
    if (fd_ < 0 || count <= 0 || static_cast<size_t>(count) >= kWindowSize) return nullptr;
    return FromWindow(count, got);
  }

  void Write(const uint8_t* from, int32_t count) override {
    if (fd_ < 0) return Fail(EBADF);
    if (count <= 0) return;
    winSize_ = 0;  // the window may hold what is now overwritten
    winShort_ = false;
    size_t done = 0;
    while (done < static_cast<size_t>(count)) {
      const ssize_t n = ::pwrite(fd_, from + done, static_cast<size_t>(count) - done,
                                 pos_ + static_cast<int64_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        Fail(n < 0 ? errno : ENOSPC);
        break;
      }
      done += static_cast<size_t>(n);
    }
    pos_ += static_cast<int64_t>(done);
    if (pos_ > size_) size_ = pos_;
  }

  int64_t Size() override {
    if (fd_ < 0) {
      Fail(EBADF);
      return 0;
    }
    return size_;
  }

  int64_t Position() const override { return pos_; }

  int SetLastWrite(PackedDateTime when) override {
    if (fd_ < 0) return EBADF;
    if (!IsCalendarMoment(when)) return kErrNotCalendar;
    host::CallFileStepHook(FileStep::SetDate, HookPath);
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;  // the access time stays
    times[1].tv_sec = static_cast<time_t>(host::HostTimeFromPacked(when));
    times[1].tv_nsec = 0;
    return futimens(fd_, times) == 0 ? 0 : errno;
  }

  int Truncate(int64_t size) override {
    if (fd_ < 0) return EBADF;
    if (size < 0) return kErrBadOffset;
    winSize_ = 0;
    winShort_ = false;
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return errno;
    size_ = size;
    return 0;
  }

  void Close() override {
    if (fd_ < 0) return Fail(EBADF);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) Fail(errno);
  }

 private:
  // pread until `count` bytes or the end; -1 (error pending) on failure.
  ssize_t PreadFull(uint8_t* into, size_t count, int64_t at) {
    size_t done = 0;
    while (done < count) {
      const ssize_t n = ::pread(fd_, into + done, count - done, at + static_cast<int64_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        Fail(errno);
        return done > 0 ? static_cast<ssize_t>(done) : -1;
      }
      if (n == 0) break;
      done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
  }

  // Serves a read of `count` bytes at the position from the window, fetched
  // anew unless it covers the read: where the `n` bytes that arrived lie.
  const uint8_t* FromWindow(int32_t count, int32_t& n) {
    n = 0;
    // Fetched from the start of the read, so that the whole read lies in one
    // window: a read across the old window's end would otherwise fetch from
    // there, and the scanner's next header, a few bytes on, would fetch the
    // same bytes once more.
    if (!WindowCovers(count) && !Fill()) return window_;
    const int64_t end = winStart_ + static_cast<int64_t>(winSize_);
    if (pos_ >= end) return window_;  // past a window that reaches the end of the file
    n = static_cast<int32_t>(std::min<int64_t>(count, end - pos_));
    const uint8_t* at = window_ + (pos_ - winStart_);
    pos_ += n;
    return at;
  }

  // Whether a read of `count` bytes at the position is served by the window
  // as it stands: it lies inside, or the window reaches the end of the file.
  bool WindowCovers(int32_t count) const {
    if (!window_ || pos_ < winStart_) return false;
    return winShort_ || pos_ + count <= winStart_ + static_cast<int64_t>(winSize_);
  }

  // Fetches the window at the position; false when nothing could be read.
  bool Fill() {
    if (!window_) window_ = TakeWindow();
    winStart_ = pos_;
    winSize_ = 0;
    // The size is known: asking for no more than is left spares the pread
    // that would only report the end.
    const int64_t left = size_ - pos_;
    if (left <= 0) {
      winShort_ = true;
      return false;
    }
    const size_t want = left <= static_cast<int64_t>(kWindowCapacity) ? static_cast<size_t>(left) : kWindowSize;
    const auto started = std::chrono::steady_clock::now();
    const ssize_t n = PreadFull(window_, want, pos_);
    NoteReadTime(std::chrono::steady_clock::now() - started);
    if (n < 0) {
      winShort_ = false;
      return false;
    }
    winSize_ = static_cast<size_t>(n);
    winShort_ = winSize_ < want || static_cast<int64_t>(winSize_) == left;
    return winSize_ > 0;
  }

  int fd_;
  int64_t size_;
  int64_t pos_ = 0;
  uint8_t* window_ = nullptr;  // taken at the first fill, given back on destruction
  int64_t winStart_ = 0;
  size_t winSize_ = 0;
  bool winShort_ = false;  // the window reaches the end of the file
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

std::unique_ptr<ByteFile> OpenListedFile(const DirEntry& entry, int& error) {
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
  // The size is the opened file's own, whatever the listing saw.
  auto file = std::make_unique<PosixByteFile>(fd, static_cast<int64_t>(st.st_size));
  if (host::FileStepHookSet()) file->HookPath = entry.HostPath;
  return file;
}

}  // namespace dv
