#include "support/windowed_byte_file.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace dv {

namespace {

// A fill that leaves no more than this much of the file fetches all of it:
// the scanners walk on to the end of the file, and one positioned read costs
// less than two. The buffer holds that much.
constexpr size_t kWindowCapacity = 2 * WindowedByteFile::kWindowSize;

// One buffer per thread is kept for its next file instead of being freed:
// a thread opens its files one after the other, and a fresh allocation of
// this size would cost a mapping and fresh pages every time.
struct SpareWindow {
  uint8_t* Window = nullptr;
  ~SpareWindow() { delete[] Window; }
};
thread_local SpareWindow spareWindow;

std::atomic<bool> readsRefused{false};

uint8_t* TakeWindow() {
  uint8_t* w = spareWindow.Window;
  spareWindow.Window = nullptr;
  return w != nullptr ? w : new uint8_t[kWindowCapacity];  // not zero-filled: only what is read counts
}

// A file is closed by another thread than the one that scanned it (the
// walk, after a worker's scan): its window then serves that thread.
void GiveBackWindow(uint8_t* w) {
  if (w == nullptr) return;
  if (spareWindow.Window == nullptr)
    spareWindow.Window = w;
  else
    delete[] w;
}

}  // namespace

void WindowedByteFile::RefuseReads() { readsRefused.store(true); }

bool WindowedByteFile::ReadsRefused() { return readsRefused.load(std::memory_order_relaxed); }

void WindowedByteFile::DropWindow() {
  if (capacity_ == kWindowCapacity)
    GiveBackWindow(window_);
  else
    delete[] window_;
  window_ = nullptr;
  capacity_ = 0;
  winSize_ = 0;
  winShort_ = false;
}

WindowedByteFile::~WindowedByteFile() {
  if (capacity_ == kWindowCapacity)
    GiveBackWindow(window_);
  else
    delete[] window_;
}

void WindowedByteFile::Seek(int64_t offset) {
  if (!IsOpen()) return Fail(ClosedError());
  if (offset < 0) return Fail(kErrBadOffset);
  pos_ = offset;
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

// Fetches the window at the position for a read of `count` bytes; false
// when nothing could be read.
bool WindowedByteFile::Fill(int32_t count) {
  winStart_ = pos_;
  winSize_ = 0;
  // The size is known: asking for no more than is left spares the read
  // that would only report the end.
  const int64_t left = size_ - pos_;
  if (left <= 0) {
    winShort_ = true;
    return false;
  }
  if (ReadsRefused()) {
    Fail(closedError_);
    return false;
  }
  size_t want = left <= static_cast<int64_t>(kWindowCapacity) ? static_cast<size_t>(left) : kWindowSize;
  if (fetch_ > 0) {
    want = static_cast<size_t>(std::max(fetch_, count));
    if (static_cast<int64_t>(want) > left) want = static_cast<size_t>(left);
  }
  if (window_ == nullptr) {
    window_ = TakeWindow();
    capacity_ = kWindowCapacity;
  }
  if (want > capacity_) {
    // A fetch asked for beyond the window's size (a whole central
    // directory): a larger buffer for this file alone.
    if (capacity_ == kWindowCapacity)
      GiveBackWindow(window_);
    else
      delete[] window_;
    window_ = new uint8_t[want];
    capacity_ = want;
  }
  const auto started = std::chrono::steady_clock::now();
  const int64_t n = ReadAt(window_, want, pos_);
  const auto took = std::chrono::steady_clock::now() - started;
  // The host's cache serves a fetch in microseconds; a disk takes longer.
  lastFetchWaited_ = took > std::chrono::microseconds(500);
  WindowFetched(took);
  if (n < 0) {
    winShort_ = false;
    return false;
  }
  winSize_ = static_cast<size_t>(n);
  winShort_ = winSize_ < want || static_cast<int64_t>(winSize_) == left;
  return winSize_ > 0;
}

}  // namespace dv
