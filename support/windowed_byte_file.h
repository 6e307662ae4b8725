#pragma once
// A byte file on a host handle. Scanners read in many small steps close
// together, so reads are served from a window of the file fetched with one
// positioned read; every read still delivers exactly what a plain read
// would. The host supplies the positioned reads and writes.
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "support/byte_file.h"

namespace dv {

class WindowedByteFile : public ByteFile {
 public:
  explicit WindowedByteFile(int64_t size) : size_(size) {}

  ~WindowedByteFile() override;
  WindowedByteFile(const WindowedByteFile&) = delete;
  WindowedByteFile& operator=(const WindowedByteFile&) = delete;

  void Seek(int64_t offset) override;
  int32_t Read(uint8_t* into, int32_t count) override { return ReadKeeping(into, count, count); }
  int32_t ReadKeeping(uint8_t* into, int32_t count, int32_t keep) final;
  // Every read of less than 64 KiB is lent from the window.
  const uint8_t* Lend(int32_t count, int32_t& got) final;
  void Write(const uint8_t* from, int32_t count) override;
  int64_t Size() override;
  int64_t Position() const override { return pos_; }
  int Truncate(int64_t size) override;

 protected:
  // Whether the handle is still open, and the error number for using it
  // when it is not.
  virtual bool IsOpen() const = 0;
  virtual int ClosedError() const = 0;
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
  const uint8_t* FromWindow(int32_t count, int32_t& n);
  bool WindowCovers(int32_t count) const;
  bool Fill();

  int64_t size_;
  int64_t pos_ = 0;
  uint8_t* window_ = nullptr;  // taken at the first fill, given back on destruction
  int64_t winStart_ = 0;
  size_t winSize_ = 0;
  bool winShort_ = false;  // the window reaches the end of the file
};

}  // namespace dv
