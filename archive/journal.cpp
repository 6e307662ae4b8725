/*
 * Writes a run's records to a file line by line and keeps the totals for the closing summary.
 * Create comes first, then Add for a record without a change or BeforeChange ahead of one, and
 * Finish ends the run. Lines go out through Append, and the first failure sets broken_, after
 * which nothing more is written and BeforeChange returns false.
 */
#include "archive/journal.h"

namespace dv {

bool Journal::Create(const std::string& hostPath, const std::string& shown, int& error) {
  shown_ = shown;
  file_ = CreateRecordFile(hostPath, error);
  return file_ != nullptr;
}

void Journal::Failed(int error) {
  // Only the first failure is printed; a later one, such as from the close in Finish, stays
  // silent.
  if (broken_) return;
  broken_ = true;
  WriteLine("Error Write (IO : " + std::to_string(error) + "): " + shown_);
}

// Every line goes to the file at once (the host's record file makes that
// cheap), so that a run ended by a key, a signal or a kill leaves every
// line it made.
bool Journal::Append(const std::string& line) {
  if (broken_ || !file_) return false;
  const int error = file_->Append(line);
  if (error != 0) Failed(error);
  return error == 0;
}

void Journal::Count(const JournalRecord& r) {
  ++counts_.Files;
  if (!r.Format.empty()) ++counts_.Archives;
  if (r.Changed) ++counts_.Changed;
  if (r.Reason != 0) ++counts_.Suspects;
  if (!r.ErrorOp.empty()) ++counts_.Errors;
}

const std::string& Journal::LineOf(const JournalRecord& record, const JournalLineStart& start) {
  return JournalLineOf(start, record, line_);
}

void Journal::Add(const JournalRecord& record) {
  JournalLineStart start;
  StartJournalLine(record, start);
  Add(record, start);
}

void Journal::Add(const JournalRecord& record, const JournalLineStart& start) {
  if (broken_ || !file_) return;
  // Counted only once written, so the totals match the lines in the file.
  if (Append(LineOf(record, start))) Count(record);
}

bool Journal::BeforeChange(const JournalRecord& record) {
  JournalLineStart start;
  StartJournalLine(record, start);
  return BeforeChange(record, start);
}

bool Journal::BeforeChange(const JournalRecord& record, const JournalLineStart& start) {
  if (broken_ || !file_) return false;
  // Taken before the append, the size is where the new line begins and where WithdrawChange cuts.
  const int64_t at = file_->Size();
  if (!Append(LineOf(record, start))) return false;
  lastChangeAt_ = at;
  lastCounts_ = counts_;
  Count(record);
  return true;
}

// Must run before another record is added, since the cut drops everything from lastChangeAt_ on.
// Resetting it to -1 makes a second call do nothing.
void Journal::WithdrawChange() {
  if (broken_ || !file_ || lastChangeAt_ < 0) return;
  // Nothing follows the announced line yet: it is cut off.
  if (const int error = file_->CutTo(lastChangeAt_)) return Failed(error);
  counts_ = lastCounts_;
  lastChangeAt_ = -1;
}

bool Journal::Finish(JournalSummary summary) {
  if (!file_) return false;
  if (!broken_) {
    summary.Files = counts_.Files;
    summary.Archives = counts_.Archives;
    summary.Changed = counts_.Changed;
    summary.Suspects = counts_.Suspects;
    summary.Errors = counts_.Errors;
    if (Append(SummaryLine(summary))) {
      if (const int error = file_->Sync()) Failed(error);
    }
  }
  // The file is closed even when the journal is broken, and the result then stays false.
  const int error = file_->Close();
  if (error != 0) Failed(error);
  file_.reset();
  return !broken_;
}

}  // namespace dv
