#pragma once
// A byte file on a host handle. Scanners read in many small steps close
// together, so reads are served from a window of the file fetched with one
// positioned read; every read still delivers exactly what a plain read
// would. The host supplies the positioned reads and writes.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "support/byte_file.h"

namespace dv {

class WindowedByteFile : public ByteFile {
 public:
  // Reads at least this long go straight into the caller's buffer.
  static constexpr size_t kWindowSize = 64 * 1024;

  // `closedError` is the host's error number for a file used after its close.
  WindowedByteFile(int64_t size, int closedError) : size_(size), closedError_(closedError) {}

  ~WindowedByteFile() override;
  WindowedByteFile(const WindowedByteFile&) = delete;
  WindowedByteFile& operator=(const WindowedByteFile&) = delete;

  void Seek(int64_t offset) override;
  int32_t Read(uint8_t* into, int32_t count) final;
  // Every read of less than 64 KiB is lent from the window.
  const uint8_t* Lend(int32_t count, int32_t& got) final;
  void Write(const uint8_t* from, int32_t count) override;
  int64_t Size() override;
  int64_t Position() const override { return pos_; }
  int Truncate(int64_t size) override;
  // From now on every read of every such file fails, on any thread: the
  // run is ending, and a scan still running beside it stops at its next
  // fetch.
  static void RefuseReads();
  void DropWindow() override;
  bool LastFetchWaited() const override { return lastFetchWaited_; }
  void SetFetchSize(int32_t bytes) override { fetch_ = bytes < 0 ? 0 : bytes > kMaxFetch ? kMaxFetch : bytes; }

 protected:
  // Told by the host when it closes the handle: every later use fails. A
  // plain flag, not a question to the host, as every read asks it.
  void MarkClosed() { open_ = false; }
  bool IsOpen() const { return open_; }
  int ClosedError() const { return closedError_; }
  // Reads until `count` bytes or the end at offset `at`; -1 (error left
  // pending) when nothing could be read because of an error.
  virtual int64_t ReadAt(uint8_t* into, size_t count, int64_t at) = 0;
  // Writes `count` bytes at offset `at`; how many were written (an error
  // left pending when fewer).
  virtual size_t WriteAt(const uint8_t* from, size_t count, int64_t at) = 0;
  // Cuts or lengthens the file to `size` bytes; the error number.
  virtual int TruncateTo(int64_t size) = 0;
  // Told how long fetching a window took (a host may learn from it whether
  // the files come from its cache).
  virtual void WindowFetched(std::chrono::steady_clock::duration took) { (void)took; }

  using ByteFile::Fail;

 private:
  static bool ReadsRefused();
  // Defined below in this header, as are Read and Lend: nearly every
  // read is served here, and the scanners' calls can take them in whole.
  const uint8_t* FromWindow(int32_t count, int32_t& n);
  bool WindowCovers(int32_t count) const;
  bool Fill(int32_t count);

  int64_t size_;
  int closedError_;
  bool open_ = true;
  int64_t pos_ = 0;
  uint8_t* window_ = nullptr;  // taken at the first fill, given back on destruction
  size_t capacity_ = 0;        // of window_
  int32_t fetch_ = 0;          // SetFetchSize's, 0 for the window's own
  bool lastFetchWaited_ = false;
  int64_t winStart_ = 0;
  size_t winSize_ = 0;
  bool winShort_ = false;  // the window reaches the end of the file
};

inline int32_t WindowedByteFile::Read(uint8_t* into, int32_t count) {
  if (count <= 0) return 0;
  int32_t n = 0;
  if (!IsOpen()) {
    Fail(ClosedError());
  } else if (!WindowCovers(count) && static_cast<size_t>(count) >= kWindowSize) {
    const int64_t got = ReadsRefused() ? (Fail(ClosedError()), -1) : ReadAt(into, static_cast<size_t>(count), pos_);
    if (got > 0) {
      pos_ += got;
      n = static_cast<int32_t>(got);
    }
  } else {
    const uint8_t* at = FromWindow(count, n);
    if (n > 0) std::memcpy(into, at, static_cast<size_t>(n));  // no window at all when it could not be filled
  }
  if (n < count) std::memset(into + n, 0, static_cast<size_t>(count - n));
  return n;
}

inline const uint8_t* WindowedByteFile::Lend(int32_t count, int32_t& got) {
  got = 0;
  if (!IsOpen() || count <= 0 || static_cast<size_t>(count) >= kWindowSize) return nullptr;
  return FromWindow(count, got);
}

// Serves a read of `count` bytes at the position from the window, fetched
// anew unless it covers the read: where the `n` bytes that arrived lie.
inline const uint8_t* WindowedByteFile::FromWindow(int32_t count, int32_t& n) {
  n = 0;
  // Fetched from the start of the read, so that the whole read lies in one
  // window: a read across the old window's end would otherwise fetch from
  // there, and the scanner's next header, a few bytes on, would fetch the
  // same bytes once more.
  if (!WindowCovers(count) && !Fill(count)) return window_;
  const int64_t end = winStart_ + static_cast<int64_t>(winSize_);
  if (pos_ >= end) return window_;  // past a window that reaches the end of the file
  const int64_t left = end - pos_;
  n = left < count ? static_cast<int32_t>(left) : count;
  const uint8_t* at = window_ + (pos_ - winStart_);
  pos_ += n;
  return at;
}

// Whether a read of `count` bytes at the position is served by the window as
// it stands: it lies inside, or the window reaches the end of the file.
inline bool WindowedByteFile::WindowCovers(int32_t count) const {
  if (window_ == nullptr || pos_ < winStart_) return false;
  return winShort_ || pos_ + count <= winStart_ + static_cast<int64_t>(winSize_);
}

}  // namespace dv
