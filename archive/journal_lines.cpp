#include "archive/journal_lines.h"

#include <algorithm>
#include <cstring>

namespace dv {

namespace {
constexpr int64_t kBlock = 256 * 1024;

// Where the last '\n' of the bytes is, or nullptr.
const uint8_t* LastNewline(const uint8_t* bytes, size_t count) {
#ifdef __GLIBC__
  return static_cast<const uint8_t*>(memrchr(bytes, '\n', count));
#endif
  while (count > 0) {
    if (bytes[--count] == '\n') return bytes + count;
  }
  return nullptr;
}
}  // namespace

JournalLines::JournalLines(ByteFile& file) : file_(file), size_(file.Size()) {}

JournalLines::JournalLines(ByteFile& file, uint64_t lineCount, SkippedLines skipped)
    : file_(file), size_(file.Size()), backward_(true), pos_(size_), number_(lineCount + 1),
      skipped_(std::move(skipped)) {}

bool JournalLines::Next(JournalLineText& line) {
  line = JournalLineText();
  if (error_ != 0) return false;
  return backward_ ? NextBackward(line) : NextForward(line);
}

// Brings [from, to) into the block.
bool JournalLines::Load(int64_t from, int64_t to) {
  block_.resize(static_cast<size_t>(to - from));
  file_.Seek(from);
  const int32_t got = file_.Read(block_.data(), static_cast<int32_t>(to - from));
  if (const int error = file_.TakeError()) error_ = error;
  if (error_ == 0 && got != to - from) error_ = kErrShortRead;  // the file shrank under us
  blockStart_ = from;
  blockEnd_ = error_ == 0 ? to : from;
  return error_ == 0;
}

bool JournalLines::NextForward(JournalLineText& line) {
  if (pos_ >= size_) return false;
  line.Number = ++number_;
  line.Start = pos_;
  for (;;) {
    if (pos_ >= size_) {
      line.Unended = true;
      line.End = pos_;
      return true;
    }
    if (pos_ < blockStart_ || pos_ >= blockEnd_) {
      // Inside a line refused already, a hole of zeros holds no line end:
      // a sparse file of any size is passed over at once.
      if (line.TooLong) {
        pos_ = std::min(size_, std::max(pos_, file_.NextData(pos_)));
        if (pos_ >= size_) continue;
      }
      if (!Load(pos_, std::min(size_, pos_ + kBlock))) return false;
    }
    const uint8_t* from = block_.data() + (pos_ - blockStart_);
    const size_t avail = static_cast<size_t>(blockEnd_ - pos_);
    const void* nl = std::memchr(from, '\n', avail);
    const size_t take = nl ? static_cast<size_t>(static_cast<const uint8_t*>(nl) - from) : avail;
    if (!line.TooLong) {
      if (line.Text.size() + take > kMaxJournalLine) {
        line.TooLong = true;
        line.Text.clear();
        line.Text.shrink_to_fit();
      } else {
        line.Text.append(reinterpret_cast<const char*>(from), take);
      }
    }
    pos_ += static_cast<int64_t>(take);
    if (nl) {
      line.End = ++pos_;
      return true;
    }
  }
}

bool JournalLines::NextBackward(JournalLineText& line) {
  if (pos_ <= 0) return false;
  line.Number = --number_;
  line.End = pos_;
  if (!skipped_.empty() && skipped_.back().second == pos_) {
    line.TooLong = true;
    line.Start = pos_ = skipped_.back().first;
    skipped_.pop_back();
    return true;
  }
  // The last line of a file that does not end in '\n' is cut short.
  int64_t end = pos_;
  bool ended = true;
  if (end == size_) {
    if (!Load(std::max<int64_t>(0, end - 1), end)) return false;
    ended = block_[0] == '\n';
    line.Unended = !ended;
  }
  if (ended) --end;  // its '\n'
  // Pieces gathered from the end, put in order once the start is found.
  std::vector<std::string> pieces;
  size_t length = 0;
  int64_t at = end;  // the line is [start, end); bytes before `at` not yet seen
  for (;;) {
    if (at <= 0) break;
    if (at <= blockStart_ || at > blockEnd_) {
      if (!Load(std::max<int64_t>(0, at - kBlock), at)) return false;
    }
    const uint8_t* base = block_.data();
    const size_t avail = static_cast<size_t>(at - blockStart_);
    const uint8_t* nl = LastNewline(base, avail);
    const size_t from = nl ? static_cast<size_t>(nl - base) + 1 : 0;
    const size_t take = avail - from;
    if (!line.TooLong) {
      if (length + take > kMaxJournalLine) {
        line.TooLong = true;
        pieces.clear();
      } else {
        pieces.emplace_back(reinterpret_cast<const char*>(base + from), take);
        length += take;
      }
    }
    at = blockStart_ + static_cast<int64_t>(from);
    if (nl) break;
  }
  line.Start = pos_ = at;
  if (!line.TooLong) {
    line.Text.reserve(length);
    for (auto piece = pieces.rbegin(); piece != pieces.rend(); ++piece) line.Text += *piece;
  }
  return true;
}

}  // namespace dv
