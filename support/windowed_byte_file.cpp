#include "support/windowed_byte_file.h"

#include <algorithm>
#include <cstring>

namespace dv {

namespace {

// Below the allocator's mmap threshold, so opening a file costs no mapping.
constexpr size_t kWindowSize = 64 * 1024;

}  // namespace

void WindowedByteFile::Seek(int64_t offset) {
  if (!IsOpen()) return Fail(ClosedError());
  if (offset < 0) return Fail(kErrBadOffset);
  pos_ = offset;
}

int32_t WindowedByteFile::ReadKeeping(uint8_t* into, int32_t count, int32_t keep) {
  if (!IsOpen()) {
    Fail(ClosedError());
    return 0;
  }
  if (count <= 0) return 0;
  if (!WindowCovers(count)) {
    if (static_cast<size_t>(count) >= kWindowSize) {
      const int64_t n = ReadAt(into, static_cast<size_t>(count), pos_);
      if (n <= 0) return 0;
      pos_ += n;
      return static_cast<int32_t>(n);
    }
    // Fetched from the start of the read, so that the whole read lies in
    // one window: a read across the old window's end would otherwise fetch
    // from there, and the scanner's next header, a few bytes on, would
    // fetch the same bytes once more.
    if (!Fill()) return 0;
  }
  const int64_t end = winStart_ + static_cast<int64_t>(winSize_);
  if (pos_ >= end) return 0;  // past a window that reaches the end of the file
  const size_t n = std::min(static_cast<size_t>(count), static_cast<size_t>(end - pos_));
  std::memcpy(into, window_.get() + (pos_ - winStart_), std::min(n, static_cast<size_t>(std::max(keep, 0))));
  pos_ += static_cast<int64_t>(n);
  return static_cast<int32_t>(n);
}

void WindowedByteFile::Write(const uint8_t* from, int32_t count) {
  if (!IsOpen()) return Fail(ClosedError());
  if (count <= 0) return;
  winSize_ = 0;  // the window may hold what is now overwritten
  winShort_ = false;
  const size_t done = WriteAt(from, static_cast<size_t>(count), pos_);
  pos_ += static_cast<int64_t>(done);
  if (pos_ > size_) size_ = pos_;
}

int64_t WindowedByteFile::Size() {
  if (!IsOpen()) {
    Fail(ClosedError());
    return 0;
  }
  return size_;
}

int WindowedByteFile::Truncate(int64_t size) {
  if (!IsOpen()) return ClosedError();
  if (size < 0) return kErrBadOffset;
  winSize_ = 0;
  winShort_ = false;
  if (const int error = TruncateTo(size)) return error;
  size_ = size;
  return 0;
}

// Whether a read of `count` bytes at the position is served by the window as
// it stands: it lies inside, or the window reaches the end of the file.
bool WindowedByteFile::WindowCovers(int32_t count) const {
  if (!window_ || pos_ < winStart_) return false;
  return winShort_ || pos_ + count <= winStart_ + static_cast<int64_t>(winSize_);
}

// Fetches the window at the position; false when nothing could be read.
bool WindowedByteFile::Fill() {
  if (!window_) window_.reset(new uint8_t[kWindowSize]);  // not zero-filled: only what is read counts
  winStart_ = pos_;
  winSize_ = 0;
  // The size is known: asking for no more than is left spares the read
  // that would only report the end.
  const int64_t left = size_ - pos_;
  if (left <= 0) {
    winShort_ = true;
    return false;
  }
  const size_t want = left < static_cast<int64_t>(kWindowSize) ? static_cast<size_t>(left) : kWindowSize;
  const auto started = std::chrono::steady_clock::now();
  const int64_t n = ReadAt(window_.get(), want, pos_);
  WindowFetched(std::chrono::steady_clock::now() - started);
  if (n < 0) {
    winShort_ = false;
    return false;
  }
  winSize_ = static_cast<size_t>(n);
  winShort_ = winSize_ < kWindowSize;
  return winSize_ > 0;
}

}  // namespace dv
