// A record file (the journal): made new, never over something that was
// there, open to its owner alone.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "support/platform.h"

namespace dv {

namespace {

class PosixRecordFile final : public RecordFile {
 public:
  explicit PosixRecordFile(int fd) : fd_(fd) {}
  ~PosixRecordFile() override { Close(); }

  int Append(const std::string& bytes) override {
    if (fd_ < 0) return EBADF;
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
  int CutTo(int64_t size) override {
    if (fd_ < 0) return EBADF;
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return errno;
    size_ = size;
    return 0;
  }
  int64_t Size() const override { return size_; }
  int Sync() override {
    if (fd_ < 0) return EBADF;
    return ::fsync(fd_) == 0 ? 0 : errno;
  }
  int Close() override {
    if (fd_ < 0) return 0;
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 || errno == EINTR ? 0 : errno;
  }

 private:
  int fd_;
  int64_t size_ = 0;
};

}  // namespace

bool IsExisting(int error) { return error == EEXIST; }

std::unique_ptr<RecordFile> CreateRecordFile(const std::string& hostPath, int& error) {
  const int fd = ::open(hostPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = errno;
    return nullptr;
  }
  error = 0;
  return std::make_unique<PosixRecordFile>(fd);
}

}  // namespace dv
