#include "archive/journal.h"

namespace dv {

namespace {
// Lines that record no change are gathered up to this much before they go
// out together.
constexpr size_t kPendingLimit = 64 * 1024;
}  // namespace

bool Journal::Create(const std::string& hostPath, const std::string& shown, int& error) {
  shown_ = shown;
  file_ = CreateRecordFile(hostPath, error);
  return file_ != nullptr;
}

void Journal::Failed(int error) {
  if (broken_) return;
  broken_ = true;
  pending_.clear();
  WriteLine("Error Write (IO : " + std::to_string(error) + "): " + shown_);
}

bool Journal::Flush() {
  if (broken_ || !file_) return false;
  if (pending_.empty()) return true;
  const int error = file_->Append(pending_);
  pending_.clear();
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

void Journal::Add(const JournalRecord& record) {
  if (broken_ || !file_) return;
  Count(record);
  pending_ += JournalLine(record);
  if (pending_.size() >= kPendingLimit) Flush();
}

bool Journal::BeforeChange(const JournalRecord& record) {
  if (!Flush()) return false;
  lastChangeAt_ = file_->Size();
  pending_ = JournalLine(record);
  if (!Flush()) return false;
  lastCounts_ = counts_;
  Count(record);
  return true;
}

void Journal::ChangeFailed(const JournalRecord& record) {
  if (broken_ || !file_ || lastChangeAt_ < 0) return;
  // Nothing follows the announced line yet: it is cut off and replaced.
  if (const int error = file_->CutTo(lastChangeAt_)) return Failed(error);
  counts_ = lastCounts_;
  lastChangeAt_ = -1;
  Add(record);
  Flush();
}

bool Journal::Finish(JournalSummary summary) {
  if (!file_) return false;
  if (!broken_) {
    summary.Files = counts_.Files;
    summary.Archives = counts_.Archives;
    summary.Changed = counts_.Changed;
    summary.Suspects = counts_.Suspects;
    summary.Errors = counts_.Errors;
    pending_ += SummaryLine(summary);
    if (Flush()) {
      if (const int error = file_->Sync()) Failed(error);
    }
  }
  const int error = file_->Close();
  if (error != 0) Failed(error);
  file_.reset();
  return !broken_;
}

}  // namespace dv
