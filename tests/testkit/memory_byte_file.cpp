/*
 * Serves reads, writes and truncation from a byte vector or a borrowed view, through one position
 * that both reads and writes move. Read and Lend both go through Take, which checks for failure,
 * limits the count and advances. A borrowed view is copied into owned_ before the first change,
 * and data_ and size_ are then set anew to match it.
 */
#include "testkit/memory_byte_file.h"

#include <algorithm>
#include <cstring>

namespace dv {

MemoryByteFile::MemoryByteFile(const uint8_t* data, size_t size) : data_(data), size_(size) {}

MemoryByteFile::MemoryByteFile(std::vector<uint8_t> bytes)
    : owned_(std::move(bytes)), data_(owned_.data()), size_(owned_.size()) {}

void MemoryByteFile::Seek(int64_t offset) {
  if (closed_) return Fail(kErrClosed);
  if (offset < 0) return Fail(kErrBadOffset);
  // A position past the end is accepted: reads there deliver nothing, and a write fills the gap
  // with zeros.
  pos_ = offset;
}

size_t MemoryByteFile::Take(int32_t count, int64_t& from) {
  from = pos_;
  if (closed_) {
    Fail(kErrClosed);
    return 0;
  }
  // Only the start of a read counts: with failures from 100 on, a read of 50 bytes at 90 may still
  // deliver bytes beyond 100.
  if (fail_from_ >= 0 && pos_ >= fail_from_) {
    Fail(fail_error_);
    return 0;
  }
  if (count <= 0 || pos_ >= static_cast<int64_t>(size_)) return 0;
  const size_t n = std::min(static_cast<size_t>(count), size_ - static_cast<size_t>(pos_));
  pos_ += static_cast<int64_t>(n);
  delivered_ += n;
  return n;
}

int32_t MemoryByteFile::Read(uint8_t* into, int32_t count) {
  int64_t from = 0;
  const size_t n = Take(count, from);
  if (n > 0) std::memcpy(into, data_ + from, n);
  // What did not arrive is zeroed, also after a failed read, so the caller's buffer holds no old
  // bytes.
  if (static_cast<int64_t>(n) < count) std::memset(into + n, 0, static_cast<size_t>(count) - n);
  return static_cast<int32_t>(n);
}

const uint8_t* MemoryByteFile::Lend(int32_t count, int32_t& got) {
  got = 0;
  if (!lend_) return nullptr;
  int64_t from = 0;
  got = static_cast<int32_t>(Take(count, from));
  // Ends the previous loan. At least one byte is allocated, so an empty read still returns a
  // pointer, and null is left to mean that nothing can be lent.
  lent_.reset(new uint8_t[static_cast<size_t>(std::max(got, 1))]);
  if (got > 0) std::memcpy(lent_.get(), data_ + from, static_cast<size_t>(got));
  return lent_.get();
}

void MemoryByteFile::Write(const uint8_t* from, int32_t count) {
  if (closed_) return Fail(kErrClosed);
  if (count <= 0) return;
  if (data_ != owned_.data()) {  // first write to a borrowed view: take a copy
    owned_.assign(data_, data_ + size_);
    data_ = owned_.data();
  }
  const size_t end = static_cast<size_t>(pos_) + static_cast<size_t>(count);
  if (end > owned_.size()) owned_.resize(end);
  std::memcpy(owned_.data() + pos_, from, static_cast<size_t>(count));
  // The resize may have moved the storage, so the view is taken again.
  data_ = owned_.data();
  size_ = owned_.size();
  pos_ = static_cast<int64_t>(end);
}

int MemoryByteFile::SetLastWrite(PackedDateTime when) {
  if (closed_) return kErrClosed;
  if (!IsCalendarMoment(when)) return kErrNotCalendar;
  last_write_ = when;
  return 0;
}

int MemoryByteFile::Truncate(int64_t size) {
  if (closed_) return kErrClosed;
  if (size < 0) return kErrBadOffset;
  if (data_ != owned_.data()) owned_.assign(data_, data_ + size_);
  // Also grows the file, with zeros. The position stays where it was, even if that is now past the
  // end.
  owned_.resize(static_cast<size_t>(size));
  data_ = owned_.data();
  size_ = owned_.size();
  return 0;
}

}  // namespace dv
