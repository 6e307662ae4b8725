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

int32_t WindowedByteFile::Read(uint8_t* into, int32_t count) {
  if (!IsOpen()) {
    Fail(ClosedError());
    return 0;
  }
  int32_t done = 0;
  while (done < count) {
    const int32_t left = count - done;
    if (pos_ >= winStart_ && pos_ < winStart_ + static_cast<int64_t>(winSize_)) {
      const size_t at = static_cast<size_t>(pos_ - winStart_);
      const size_t n = std::min(static_cast<size_t>(left), winSize_ - at);
      std::memcpy(into + done, window_.get() + at, n);
      done += static_cast<int32_t>(n);
      pos_ += static_cast<int64_t>(n);
      continue;
    }
    if (winShort_ && pos_ >= winStart_ + static_cast<int64_t>(winSize_)) break;  // at the end
    if (static_cast<size_t>(left) >= kWindowSize) {
      const int64_t n = ReadAt(into + done, static_cast<size_t>(left), pos_);
      if (n <= 0) break;
      done += static_cast<int32_t>(n);
      pos_ += n;
      if (n < left) break;
      continue;
    }
    if (!Fill()) break;
  }
  return done;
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
  const int64_t n = ReadAt(window_.get(), want, pos_);
  if (n < 0) {
    winShort_ = false;
    return false;
  }
  winSize_ = static_cast<size_t>(n);
  winShort_ = winSize_ < kWindowSize;
  return winSize_ > 0;
}

}  // namespace dv
