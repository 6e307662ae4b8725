#include "support/windowed_byte_file.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace dv {

namespace {

constexpr size_t kWindowSize = 64 * 1024;
// A fill that leaves no more than this much of the file fetches all of it:
// the scanners walk on to the end of the file, and one positioned read costs
// less than two. The buffer holds that much.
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

}  // namespace

WindowedByteFile::~WindowedByteFile() { GiveBackWindow(window_); }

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
  if (!WindowCovers(count) && static_cast<size_t>(count) >= kWindowSize) {
    const int64_t n = ReadAt(into, static_cast<size_t>(count), pos_);
    if (n <= 0) return 0;
    pos_ += n;
    return static_cast<int32_t>(n);
  }
  int32_t n = 0;
  const uint8_t* at = FromWindow(count, n);
  std::memcpy(into, at, static_cast<size_t>(std::min(n, std::max(keep, 0))));
  return n;
}

const uint8_t* WindowedByteFile::Lend(int32_t count, int32_t& got) {
  got = 0;
  if (!IsOpen() || count <= 0 || static_cast<size_t>(count) >= kWindowSize) return nullptr;
  return FromWindow(count, got);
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

// Serves a read of `count` bytes at the position from the window, fetched
// anew unless it covers the read: where the `n` bytes that arrived lie.
const uint8_t* WindowedByteFile::FromWindow(int32_t count, int32_t& n) {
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

// Whether a read of `count` bytes at the position is served by the window as
// it stands: it lies inside, or the window reaches the end of the file.
bool WindowedByteFile::WindowCovers(int32_t count) const {
  if (window_ == nullptr || pos_ < winStart_) return false;
  return winShort_ || pos_ + count <= winStart_ + static_cast<int64_t>(winSize_);
}

// Fetches the window at the position; false when nothing could be read.
bool WindowedByteFile::Fill() {
  if (window_ == nullptr) window_ = TakeWindow();
  winStart_ = pos_;
  winSize_ = 0;
  // The size is known: asking for no more than is left spares the read
  // that would only report the end.
  const int64_t left = size_ - pos_;
  if (left <= 0) {
    winShort_ = true;
    return false;
  }
  const size_t want = left <= static_cast<int64_t>(kWindowCapacity) ? static_cast<size_t>(left) : kWindowSize;
  const auto started = std::chrono::steady_clock::now();
  const int64_t n = ReadAt(window_, want, pos_);
  WindowFetched(std::chrono::steady_clock::now() - started);
  if (n < 0) {
    winShort_ = false;
    return false;
  }
  winSize_ = static_cast<size_t>(n);
  winShort_ = winSize_ < want || static_cast<int64_t>(winSize_) == left;
  return winSize_ > 0;
}

}  // namespace dv
