#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "support/byte_file.h"

namespace dv {

// A ByteFile over bytes in memory: the test double of the real file, fast
// enough for fuzzing. It can be told to fail reads from a given position on,
// to show how callers meet read errors.
class MemoryByteFile : public ByteFile {
 public:
  // Reads from `data` without copying; the bytes must outlive the file.
  MemoryByteFile(const uint8_t* data, size_t size);
  // Owns a copy; writes go into it.
  explicit MemoryByteFile(std::vector<uint8_t> bytes);

  void Seek(int64_t offset) override;
  int32_t Read(uint8_t* into, int32_t count) override;
  // Lends from a copy of exactly the bytes that arrived, so that a caller
  // that looks past them is caught too; LendBytes(false) makes it lend
  // nothing, as a file that cannot.
  const uint8_t* Lend(int32_t count, int32_t& got) override;
  void LendBytes(bool lend) { lend_ = lend; }
  void Write(const uint8_t* from, int32_t count) override;
  int64_t Size() override { return static_cast<int64_t>(size_); }
  int64_t Position() const override { return pos_; }
  int SetLastWrite(PackedDateTime when) override;
  int Truncate(int64_t size) override;
  void Close() override { closed_ = true; }

  // Reads that start at or after `position` fail with `error`.
  void FailReadsFrom(int64_t position, int error) {
    fail_from_ = position;
    fail_error_ = error;
  }
  const std::vector<uint8_t>& Bytes() const { return owned_; }
  PackedDateTime LastWrite() const { return last_write_; }
  // How many bytes all reads delivered together, to show what a scan costs.
  uint64_t BytesDelivered() const { return delivered_; }

 private:
  // Moves, counts and fails as a read of `count` bytes: where they begin in
  // data_ and how many there are.
  size_t Take(int32_t count, int64_t& from);

  std::vector<uint8_t> owned_;
  const uint8_t* data_;
  size_t size_;
  int64_t pos_ = 0;
  int64_t fail_from_ = -1;
  int fail_error_ = 0;
  bool closed_ = false;
  bool lend_ = true;
  std::unique_ptr<uint8_t[]> lent_;
  PackedDateTime last_write_ = 0;
  uint64_t delivered_ = 0;
};

}  // namespace dv
