#pragma once
#include <cstddef>
#include <deque>

namespace dv {

// The policy of the scan-ahead, apart from any thread: the line of what the
// walk has handed over, in walk order and numbered from 0, and who may do
// what with it next. A worker takes the first file of the line nobody has
// taken; the walk applies the first of the line (the head) once its scan is
// done, and scans the head itself when nobody has taken it yet. The line
// holds at most `ahead` entries (each may hold a descriptor and a folder's)
// and, of the scans done, at most `lineBytes` bytes of gathered lines. The
// pool calls it under its own lock; it holds none and starts no thread.
class ScanAheadQueue {
 public:
  ScanAheadQueue(size_t ahead, size_t lineBytes) : ahead_(ahead), lineBytes_(lineBytes) {}

  // Whether the walk may add to the line, or must first apply the head.
  bool HasRoom() const { return HasRoomFor(1); }
  bool HasRoomFor(size_t entries) const {
    return line_.size() + entries <= ahead_ && heldBytes_ <= lineBytes_;
  }
  // A file a worker may scan, or (`forWorkers` false) an entry that only the
  // walk handles: a line of its own, or a file it must open itself. Returns
  // the entry's number.
  size_t Add(bool forWorkers);
  // The first file no one has taken, for a worker; false when there is
  // none, while a question waits and once the run ends.
  bool Take(size_t& number);
  // A worker's scan of `number` is done, `lineBytes` of lines gathered.
  void Done(size_t number, size_t lineBytes);
  // For the walk: true when the head is left to it (not yet taken, or an
  // entry only the walk handles), which it then takes; false while a
  // worker scans it.
  bool TakeHeadForWalk();
  bool HeadReady() const { return !line_.empty() && line_.front().State == kDone; }
  // How many entries from the head on the walk may apply now without
  // waiting for a worker: scans done and its own entries, in a row.
  size_t ReadyRun() const;
  bool Empty() const { return line_.empty(); }
  size_t Size() const { return line_.size(); }
  size_t Head() const { return first_; }
  // How many files of the line wait for a worker.
  size_t Waiting() const { return waiting_; }
  // The head was applied: out of the line.
  void Applied();

  void Pause(bool paused) { paused_ = paused; }
  void Stop() { stopped_ = true; }
  bool Stopped() const { return stopped_; }

 private:
  enum Stage { kWaiting, kScanning, kDone, kWalkOnly };
  struct Entry {
    Stage State;
    size_t LineBytes;
  };
  std::deque<Entry> line_;
  size_t first_ = 0;       // the head's number
  size_t nextTake_ = 0;    // no entry before this number waits for a worker
  size_t waiting_ = 0;
  size_t heldBytes_ = 0;   // gathered by the scans done and not yet applied
  size_t ahead_, lineBytes_;
  bool paused_ = false, stopped_ = false;
};

}  // namespace dv
