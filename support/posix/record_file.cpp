// A record file (the journal): made new, never over something that was
// there, open to its owner alone.
//
// A journalled run writes a line before every change, thousands of them in
// a run; a write call each would cost as much as the changes themselves.
// So the file is written through a shared mapping of space reserved ahead
// (posix_fallocate, so that a full disk is told then, not by a fault): a
// line copied there is in the host's cache at once, as a written one is,
// and stays when the process is killed. The file is cut to what was
// written when it is synced or closed; a killed run leaves the reserve's
// zeros behind its last line. Where the file system reserves no space, the
// lines are written one call each.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

#include "support/platform.h"

namespace dv {

namespace {

constexpr int64_t kReserve = 256 * 1024;  // well below the longest line a reader takes
// The reserve's pages are faulted in with the mapping where the host can:
// for writing, in one call, where it can (a shared mapping populated for
// reading takes a second fault at each page's first write), else for
// reading.
#ifdef MAP_POPULATE
constexpr int kMapFlags = MAP_SHARED | MAP_POPULATE;
#else
constexpr int kMapFlags = MAP_SHARED;
#endif
#ifdef MADV_POPULATE_WRITE
std::atomic<bool> writePopulates{true};  // until the host says it cannot
#endif

// The slow part of a new reserve, on a thread of its own while the run
// writes its next lines: the mapping before given up, the new one's pages
// faulted in for writing, and the pages written before it sent on their
// way to the disk, so that the closing sync has little left to wait for.
void Prepare(void* before, size_t beforeLength, void* at, size_t length, int fd, int64_t written) {
  if (before != nullptr) ::munmap(before, beforeLength);
#ifdef MADV_POPULATE_WRITE
  // Not populated is no fault: the pages then come one fault each.
  if (writePopulates && ::madvise(at, length, MADV_POPULATE_WRITE) != 0 && errno == EINVAL) writePopulates = false;
#else
  (void)at;
  (void)length;
#endif
#ifdef SYNC_FILE_RANGE_WRITE
  if (written > 0) ::sync_file_range(fd, 0, static_cast<off64_t>(written), SYNC_FILE_RANGE_WRITE);
#else
  (void)fd;
  (void)written;
#endif
}

class PosixRecordFile final : public RecordFile {
 public:
  explicit PosixRecordFile(int fd) : fd_(fd) {}
  ~PosixRecordFile() override {
    Close();
    Prepared();
  }

  int Append(const std::string& bytes) override {
    if (fd_ < 0) return EBADF;
    const int64_t end = size_ + static_cast<int64_t>(bytes.size());
    if (mapped_ && end > reserved_) {
      if (const int error = Reserve(end)) {
        if (mapped_) return error;  // otherwise written below
      }
    }
    if (mapped_) {
      std::memcpy(map_ + (size_ - mapStart_), bytes.data(), bytes.size());
      size_ = end;
      return 0;
    }
    return WriteThrough(bytes);
  }
  int CutTo(int64_t size) override {
    if (fd_ < 0) return EBADF;
    if (mapped_ && size >= mapStart_) {
      // Zero again, so that a killed run does not show what was cut.
      std::memset(map_ + (size - mapStart_), 0, static_cast<size_t>(size_ - size));
      size_ = size;
      return 0;
    }
    if (const int error = Unmap()) return error;
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return errno;
    size_ = size;
    return 0;
  }
  int64_t Size() const override { return size_; }
  int Sync() override {
    if (fd_ < 0) return EBADF;
    if (const int error = Unmap()) return error;
    return ::fsync(fd_) == 0 ? 0 : errno;
  }
  int Close() override {
    if (fd_ < 0) return 0;
    const int unmapped = Unmap();
    const int fd = fd_;
    fd_ = -1;
    const int closed = ::close(fd) == 0 || errno == EINTR ? 0 : errno;
    return unmapped != 0 ? unmapped : closed;
  }

 private:
  // Reserves space up to beyond `end` and maps the part from the page that
  // holds the end of what was written.
  int Reserve(int64_t end) {
    const int64_t page = sysconf(_SC_PAGESIZE);
    const int64_t upTo = (end + kReserve + page - 1) / page * page;
    // Where nothing can be reserved (a file system that cannot, or less
    // room than a reserve), the lines are written one call each: the room
    // that is left still takes whole lines, and a write that fails says so.
    if (posix_fallocate(fd_, static_cast<off_t>(reserved_), static_cast<off_t>(upTo - reserved_)) != 0)
      return Unmap();
    reserved_ = upTo;
    Prepared();
    // The mapping before stays until the new one is there (the page that
    // holds the end of what was written is in both).
    const int64_t start = size_ / page * page;
    const size_t length = static_cast<size_t>(reserved_ - start);
#ifdef MADV_POPULATE_WRITE
    const int flags = writePopulates.load() ? MAP_SHARED : kMapFlags;
#else
    const int flags = kMapFlags;
#endif
    void* at = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, flags, fd_, static_cast<off_t>(start));
    if (at == MAP_FAILED) {
      const int mapError = errno;
      Unmap();
      return mapError == ENODEV ? 0 : mapError;  // a file system that maps nothing is written to
    }
    uint8_t* const before = map_;
    const size_t beforeLength = mapLength_;
    map_ = static_cast<uint8_t*>(at);
    mapStart_ = start;
    mapLength_ = length;
    try {
      preparing_ = std::thread(Prepare, before, beforeLength, at, length, fd_, start);
    } catch (const std::system_error&) {
      Prepare(before, beforeLength, at, length, fd_, start);
    }
    return 0;
  }
  // The mapping is changed only once its preparation is done.
  void Prepared() {
    if (preparing_.joinable()) preparing_.join();
  }
  // Gives the mapping up and cuts the reserve off; write calls from here on.
  int Unmap() {
    if (!mapped_) return 0;
    mapped_ = false;
    Prepared();
    if (map_ != nullptr) ::munmap(map_, mapLength_);
    map_ = nullptr;
    if (reserved_ != size_ && ::ftruncate(fd_, static_cast<off_t>(size_)) != 0) return errno;
    reserved_ = size_;
    return 0;
  }
  int WriteThrough(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, size_ + static_cast<int64_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        const int error = n < 0 ? errno : ENOSPC;
        // A line is there whole or not at all.
        if (done > 0 && ::ftruncate(fd_, static_cast<off_t>(size_)) != 0) size_ += static_cast<int64_t>(done);
        return error;
      }
      done += static_cast<size_t>(n);
    }
    size_ += static_cast<int64_t>(done);
    return 0;
  }

  int fd_;
  int64_t size_ = 0;      // what was written
  bool mapped_ = true;    // written through the mapping (until given up)
  int64_t reserved_ = 0;  // the file's size while mapped
  uint8_t* map_ = nullptr;
  int64_t mapStart_ = 0;
  size_t mapLength_ = 0;
  std::thread preparing_;  // Prepare for the mapping
};

}  // namespace

bool IsExisting(int error) { return error == EEXIST; }

std::unique_ptr<RecordFile> CreateRecordFile(const std::string& hostPath, int& error) {
  // Read and write: a shared mapping needs both.
  const int fd = ::open(hostPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = errno;
    return nullptr;
  }
  error = 0;
  return std::make_unique<PosixRecordFile>(fd);
}

}  // namespace dv
