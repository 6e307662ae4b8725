#pragma once
// The lines of a journal, read forward or from the end, holding at most one
// block and one line of kMaxJournalLine bytes at a time: a journal of any
// size costs the same memory.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/byte_file.h"

namespace dv {

constexpr size_t kMaxJournalLine = 1 << 20;

struct JournalLineText {
  std::string Text;     // without the '\n'; empty when TooLong
  uint64_t Number = 0;  // from 1
  bool TooLong = false;  // longer than kMaxJournalLine
  bool Unended = false;  // the file ends inside it
  int64_t Start = 0, End = 0;  // where it lies in the file, its '\n' included
};

// Where the lines refused as too long lie, so that a backward read need not
// search through them again; one pair per MiB at most.
using SkippedLines = std::vector<std::pair<int64_t, int64_t>>;

class JournalLines {
 public:
  // From the start; the size is the file's.
  explicit JournalLines(ByteFile& file);
  // From the end, the file holding `lineCount` lines (as a forward read
  // counted them).
  JournalLines(ByteFile& file, uint64_t lineCount, SkippedLines skipped);
  // The next line (forward) or the one before (backward); false at the end.
  bool Next(JournalLineText& line);
  // A read failed; the host's error number.
  int Error() const { return error_; }

 private:
  bool NextForward(JournalLineText& line);
  bool NextBackward(JournalLineText& line);
  bool Load(int64_t from, int64_t to);

  ByteFile& file_;
  int64_t size_;
  bool backward_ = false;
  int64_t pos_ = 0;  // forward: the next byte; backward: behind the next line
  uint64_t number_ = 0;
  SkippedLines skipped_;
  std::vector<uint8_t> block_;
  int64_t blockStart_ = 0, blockEnd_ = 0;  // the file's bytes block_ holds
  int error_ = 0;
};

}  // namespace dv
