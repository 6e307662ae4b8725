// Read-ahead: while the walk handles one file, a few threads read the first
// 64 KiB (and a ZIP's tail) of the next files of the listing, which brings
// them into the host's cache, so that the walk's own reads find them there instead of
// waiting on the disk one file after the other. Nothing here decides
// anything: the walk opens, reads and re-dates every file itself, in its own
// order, whatever the read-ahead did or failed to do.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "support/posix/host.h"

namespace dv {
namespace host {

namespace {

// Threads that each wait on one file: the disk gets a queue of requests to
// order, where the walk alone would give it one at a time.
constexpr size_t kThreads = 16;
constexpr size_t kFilesAhead = 64;
constexpr int64_t kBytesAhead = 8 << 20;
// A run over fewer files than this gains nothing that pays for the threads.
constexpr size_t kFewFiles = 32;
// After this many files in a row that the cache held already, reading ahead
// rests until the walk's own reads wait on the disk again.
constexpr size_t kCachedStreak = 32;
// What the scanners read first: the detection's and the walk's first window.
constexpr int64_t kHead = 64 * 1024;
// A ZIP's end record lies within its last 64 KiB and 22 bytes.
constexpr int64_t kTail = 64 * 1024 + 22;

int64_t BytesFetched(int64_t size) {
  return std::min(size, kHead) + (size > kHead ? std::min(size - kHead, kTail) : 0);
}

bool StartsLikeZip(const uint8_t* b) {
  return (b[0] == 'P' && b[1] == 'K') || (b[0] == 'M' && b[1] == 'Z') || (b[0] == 'Z' && b[1] == 'M');
}

class Pool {
 public:
  ~Pool() { Stop(); }

  void Reached(const std::shared_ptr<ReadAheadList>& list, size_t index) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!Enabled() || stopping_) return;
    if (list != current_) {
      current_ = list;
      queue_.clear();  // files of a listing the walk has left
      issued_ = index + 1;
      listed_ += list->Names.size();
    }
    reached_ = index;
    if (listed_ < kFewFiles) return;
    if (issued_ <= index) issued_ = index + 1;
    // While the cache holds the files anyway, reading ahead only costs: it
    // waits until a read of the walk has had to wait.
    if (resting_) {
      if (!slowReadSeen_.exchange(false, std::memory_order_relaxed)) return;
      resting_ = false;
      cachedStreak_ = 0;
      issued_ = index + 1;  // what was dropped on resting is asked for again
    }
    // Topped up in batches: the walk wakes the threads once for many files.
    if (issued_ - index > kFilesAhead / 2) return;
    const std::vector<int64_t>& sum = list->BytesBefore;
    size_t added = 0;
    while (issued_ < list->Names.size() && issued_ - index <= kFilesAhead &&
           sum[issued_ + 1] - sum[index + 1] <= kBytesAhead) {
      queue_.push_back({list, issued_++});
      ++added;
    }
    if (added == 0) return;
    StartThreads();
    if (added == 1)
      wake_.notify_one();
    else
      wake_.notify_all();
  }

  // The walk has left the listing: nothing more of it is fetched, and its
  // folder's descriptor is closed once no thread reads from it any more.
  void Left(const std::shared_ptr<ReadAheadList>& list) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (list != current_) return;
    current_.reset();
    queue_.clear();
    if (busy_ == 0) idle_.notify_all();
  }

  void NoteSlowRead() { slowReadSeen_.store(true, std::memory_order_relaxed); }

  void StartThreads() {
    if (threads_.empty()) {
      for (size_t i = 0; i < kThreads; ++i) threads_.emplace_back([this] { Work(); });
    }
  }

  void Pause(bool paused) {
    std::lock_guard<std::mutex> lock(mutex_);
    paused_ = paused;
    if (!paused) wake_.notify_all();
  }

  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      queue_.clear();
      current_.reset();
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }

  void Observe(ReadAheadObserver observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    observer_ = observer;
  }

  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && busy_ == 0; });
  }

  void Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    enabled_ = -1;
    listed_ = 0;
    cachedStreak_ = 0;
    resting_ = true;
    slowReadSeen_.store(false);
    current_.reset();
    queue_.clear();
    stopping_ = false;
  }

 private:
  struct Job {
    std::shared_ptr<ReadAheadList> List;
    size_t Index;
  };

  // Decided once, at the first listing: DALVOREN_READAHEAD=0 turns it off.
  bool Enabled() {
    if (enabled_ < 0) {
      const char* setting = std::getenv("DALVOREN_READAHEAD");
      enabled_ = setting != nullptr && std::strcmp(setting, "0") == 0 ? 0 : 1;
    }
    return enabled_ == 1;
  }

  void Work() {
    // What is read lands here and is dropped: only the host's cache keeps it.
    const std::unique_ptr<uint8_t[]> buffer(new uint8_t[std::max(kHead, kTail)]);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stopping_ || (!paused_ && !queue_.empty()); });
      if (stopping_) return;
      Job job = std::move(queue_.front());
      queue_.pop_front();
      // The walk is at this file already, or has left its listing.
      if (job.List != current_ || job.Index <= reached_) {
        if (queue_.empty() && busy_ == 0) idle_.notify_all();
        continue;
      }
      ++busy_;
      const ReadAheadObserver observer = observer_;
      lock.unlock();
      const Outcome outcome = Fetch(job.List->DirFd, job.List->Names[job.Index].c_str(), buffer.get());
      if (observer && outcome != Outcome::NotOpened)
        observer(job.List->Names[job.Index].c_str(), outcome == Outcome::Fetched || outcome == Outcome::WasCached);
      job.List.reset();
      lock.lock();
      if (outcome == Outcome::Fetched) cachedStreak_ = 0;
      if (outcome == Outcome::WasCached && ++cachedStreak_ >= kCachedStreak) {
        resting_ = true;
        slowReadSeen_.store(false, std::memory_order_relaxed);
        queue_.clear();
      }
      --busy_;
      if (queue_.empty() && busy_ == 0) idle_.notify_all();
    }
  }

  // Opened as the walk opens a file: relative to its folder, no link
  // followed, never waiting on a FIFO or device, and only a regular file
  // is read from.
  static ssize_t PreadSome(int fd, uint8_t* into, int64_t count, int64_t at) {
    ssize_t n;
    do n = ::pread(fd, into, static_cast<size_t>(count), at);
    while (n < 0 && errno == EINTR);
    return n;
  }

  enum class Outcome { NotOpened, Refused, Fetched, WasCached };

  // Reads only what the cache holds already; true when that was all asked for.
  static bool ReadCached(int fd, uint8_t* into, int64_t count, int64_t at) {
    iovec io{into, static_cast<size_t>(count)};
    return ::preadv2(fd, &io, 1, at, RWF_NOWAIT) == count;
  }

  static Outcome Fetch(int dirFd, const char* name, uint8_t* buffer) {
    const int fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return Outcome::NotOpened;
    struct stat st {};
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
    bool cached = true;
    if (regular) {
      // Read, not only advised: a thread that waits for its file keeps one
      // more request before the disk (measured: advice alone gained half).
      const int64_t size = st.st_size;
      const int64_t headCount = std::min(kHead, size);
      ssize_t head = headCount;
      if (!ReadCached(fd, buffer, headCount, 0)) {
        cached = false;
        head = PreadSome(fd, buffer, headCount, 0);
      }
      // A ZIP is read at its end too.
      if (size > kHead && head >= 2 && StartsLikeZip(buffer)) {
        const int64_t from = std::max(kHead, size - kTail);
        if (!ReadCached(fd, buffer, size - from, from)) {
          cached = false;
          PreadSome(fd, buffer, size - from, from);
        }
      }
    }
    ::close(fd);
    if (!regular) return Outcome::Refused;
    return cached ? Outcome::WasCached : Outcome::Fetched;
  }

  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::deque<Job> queue_;
  std::vector<std::thread> threads_;
  std::shared_ptr<ReadAheadList> current_;
  size_t issued_ = 0, reached_ = 0, listed_ = 0, busy_ = 0, cachedStreak_ = 0;
  bool resting_ = true;  // until a read of the walk waits on the disk
  int enabled_ = -1;
  bool paused_ = false, stopping_ = false;
  ReadAheadObserver observer_ = nullptr;
  std::atomic<bool> slowReadSeen_{false};  // set by the walk's reads, without the lock
};

Pool& ThePool() {
  static Pool pool;
  return pool;
}

}  // namespace

ReadAheadList::~ReadAheadList() {
  if (DirFd >= 0) ::close(DirFd);
}

void ReadAheadList::Add(const char* hostName, int64_t size) {
  if (BytesBefore.empty()) BytesBefore.push_back(0);
  Names.emplace_back(hostName);
  BytesBefore.push_back(BytesBefore.back() + BytesFetched(size));
}

void ReadAheadReached(const std::shared_ptr<ReadAheadList>& list, size_t index) {
  if (list && list->DirFd >= 0 && index < list->Names.size()) ThePool().Reached(list, index);
}

void ReadAheadLeft(const std::shared_ptr<ReadAheadList>& list) {
  if (list) ThePool().Left(list);
}

void NoteSlowRead() { ThePool().NoteSlowRead(); }
void PauseReadAhead(bool paused) { ThePool().Pause(paused); }
void StopReadAhead() { ThePool().Stop(); }
void SetReadAheadObserver(ReadAheadObserver observer) { ThePool().Observe(observer); }
void WaitForReadAhead() { ThePool().Wait(); }
void ResetReadAhead() {
  ThePool().Stop();
  ThePool().Reset();
}

}  // namespace host
}  // namespace dv
