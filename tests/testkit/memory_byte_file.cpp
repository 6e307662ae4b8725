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
  pos_ = offset;
}

int32_t MemoryByteFile::ReadKeeping(uint8_t* into, int32_t count, int32_t keep) {
  if (closed_) {
    Fail(kErrClosed);
    return 0;
  }
  if (fail_from_ >= 0 && pos_ >= fail_from_) {
    Fail(fail_error_);
    return 0;
  }
  if (count <= 0 || pos_ >= static_cast<int64_t>(size_)) return 0;
  const size_t n = std::min(static_cast<size_t>(count), size_ - static_cast<size_t>(pos_));
  std::memcpy(into, data_ + pos_, std::min(n, static_cast<size_t>(std::max(keep, 0))));
  pos_ += static_cast<int64_t>(n);
  delivered_ += n;
  return static_cast<int32_t>(n);
}

const uint8_t* MemoryByteFile::Lend(int32_t count, int32_t& got) {
  got = 0;
  if (!lend_) return nullptr;
  const int64_t from = pos_;
  uint8_t none = 0;
  got = ReadKeeping(&none, count, 0);  // moves, counts and fails as the read would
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
  owned_.resize(static_cast<size_t>(size));
  data_ = owned_.data();
  size_ = owned_.size();
  return 0;
}

}  // namespace dv
