#pragma once
// The journal of a run: one JSON line for every file handed over, then the
// summary. Each line is written as soon as it is made, and a line that
// records a change before the change is made. Once a write has failed
// nothing more is written, and no change may be made.
#include <cstdint>
#include <memory>
#include <string>

#include "archive/journal_record.h"
#include "support/platform.h"

namespace dv {

class Journal {
 public:
  // Makes the file new (never over an existing one); false when it could
  // not, `error` telling why. `shown` names it in texts (850).
  bool Create(const std::string& hostPath, const std::string& shown, int& error);
  bool Open() const { return file_ != nullptr; }
  // True once a write failed (its line was printed): no change may follow.
  bool Broken() const { return broken_; }

  // A record that changes nothing.
  void Add(const JournalRecord& record);
  // The same with its line's start made ahead (StartJournalLine).
  void Add(const JournalRecord& record, const JournalLineStart& start);
  // The record of a change about to be made; false when it could not be
  // written (reported): the change must not be made.
  bool BeforeChange(const JournalRecord& record);
  bool BeforeChange(const JournalRecord& record, const JournalLineStart& start);
  // The change just announced was not made: its line is taken back, for
  // the record of what happened to be added in its place.
  void WithdrawChange();
  // Writes the summary (counts filled in here), syncs and closes the file;
  // false when any of it failed (reported).
  bool Finish(JournalSummary summary);

 private:
  void Count(const JournalRecord& record);
  bool Append(const std::string& line);
  // The line of `record` into line_.
  const std::string& LineOf(const JournalRecord& record, const JournalLineStart& start);
  void Failed(int error);

  std::unique_ptr<RecordFile> file_;
  std::string shown_;
  int64_t lastChangeAt_ = -1;  // where the line of the last change begins
  JournalSummary lastCounts_;  // the counts before it
  bool broken_ = false;
  JournalSummary counts_;
  std::string line_;  // the line being written, kept for its capacity
};

}  // namespace dv
