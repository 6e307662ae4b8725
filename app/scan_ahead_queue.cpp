/*
 * Keeps the scan-ahead line as a deque whose index is the entry's number minus `first_`, so
 * numbers stay valid as applied heads are popped.
 */
#include "app/scan_ahead_queue.h"

namespace dv {

size_t ScanAheadQueue::Add(bool forWorkers) {
  line_.push_back({forWorkers ? kWaiting : kWalkOnly, 0});
  if (forWorkers) ++waiting_;
  return first_ + line_.size() - 1;
}

bool ScanAheadQueue::Take(size_t& number) {
  if (paused_ || stopped_ || waiting_ == 0) return false;
  // The walk may have applied entries no worker took; with `nextTake_` 2 and `first_` 3 the
  // unsigned difference would wrap and end the search at once.
  if (nextTake_ < first_) nextTake_ = first_;
  for (; nextTake_ - first_ < line_.size(); ++nextTake_) {
    Entry& e = line_[nextTake_ - first_];
    if (e.State != kWaiting) continue;
    e.State = kScanning;
    --waiting_;
    number = nextTake_++;
    return true;
  }
  return false;
}

void ScanAheadQueue::Done(size_t number, size_t lineBytes) {
  Entry& e = line_[number - first_];
  e.State = kDone;
  e.LineBytes = lineBytes;
  heldBytes_ += lineBytes;
}

bool ScanAheadQueue::TakeHeadForWalk() {
  if (line_.empty()) return false;
  Entry& head = line_.front();
  if (head.State == kWalkOnly) return true;
  if (head.State != kWaiting) return false;
  head.State = kWalkOnly;
  // Take no longer finds this entry, so it must leave the count too.
  --waiting_;
  return true;
}

size_t ScanAheadQueue::ReadyRun() const {
  // Done, walk-only, scanning, done gives 2.
  size_t n = 0;
  while (n < line_.size() && (line_[n].State == kDone || line_[n].State == kWalkOnly)) ++n;
  return n;
}

void ScanAheadQueue::Applied() {
  // Walk-only entries hold 0 bytes, so this fits them too.
  heldBytes_ -= line_.front().LineBytes;
  line_.pop_front();
  ++first_;
}

}  // namespace dv
