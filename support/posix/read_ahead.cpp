// Read-ahead: while the walk handles one file, a few threads read the first
// 64 KiB (and a ZIP's tail) of the next files of the listing, and list the
// folders after the one the walk enters and read their first files; this
// brings them into the host's cache, so that the walk's own reads find them
// there instead of waiting on the disk one file after the other. Nothing here decides
// anything: the walk opens, reads and re-dates every file itself, in its own
// order, whatever the read-ahead did or failed to do.
#include <dirent.h>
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

#include "support/dir_listing.h"
#include "support/posix/host.h"
#include "support/wildcard.h"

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
// Folders ahead: the first files of each of the next few folders the walk
// will enter, so that a collection of many small folders overlaps as well.
constexpr size_t kFoldersAhead = 8;
constexpr size_t kFilesPerFolderAhead = 8;
constexpr int64_t kBytesPerFolderAhead = 1 << 20;
// A folder with more entries than this is left to the walk's own listing.
constexpr size_t kFolderEntriesListed = 4096;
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

  void Entering(const std::shared_ptr<ReadAheadList>& list, size_t index, int folderFd) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!Enabled() || stopping_) return;
    if (list != folders_) {
      folders_ = list;
      later_.clear();  // folders behind one the walk has left
      folderDir_.reset();
      foldersIssued_ = index + 1;
    }
    // A descriptor of its own: the walk may close and open its folder again.
    if (!folderDir_ && folderFd >= 0) {
      auto dir = std::make_shared<OwnedFd>(fcntl(folderFd, F_DUPFD_CLOEXEC, 0));
      if (dir->Fd >= 0) folderDir_ = std::move(dir);
    }
    folderReached_ = index;
    IssueFolders();
  }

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
      foldersIssued_ = folderReached_ + 1;
      IssueFolders();
    }
    // Topped up in batches: the walk wakes the threads once for many files.
    if (issued_ - index > kFilesAhead / 2) return;
    const std::vector<int64_t>& sum = list->BytesBefore;
    size_t added = 0;
    while (issued_ < list->Names.size() && issued_ - index <= kFilesAhead &&
           sum[issued_ + 1] - sum[index + 1] <= kBytesAhead) {
      queue_.push_back({list, issued_++, nullptr, 0, nullptr});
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
    if (list == current_) {
      current_.reset();
      queue_.clear();
    } else if (list == folders_) {
      folders_.reset();
      folderDir_.reset();
      later_.clear();
    } else {
      return;
    }
    if (queue_.empty() && later_.empty() && busy_ == 0) idle_.notify_all();
  }

  void NoteSlowRead() {
    slowReadSeen_.store(true, std::memory_order_relaxed);
    slowReads_.fetch_add(1, std::memory_order_relaxed);
  }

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
      later_.clear();
      current_.reset();
      folders_.reset();
      folderDir_.reset();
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
    idle_.wait(lock, [this] { return queue_.empty() && later_.empty() && busy_ == 0; });
  }

  bool On() {
    std::lock_guard<std::mutex> lock(mutex_);
    return Enabled();
  }

  void Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    enabled_ = -1;
    listed_ = 0;
    cachedStreak_ = 0;
    resting_ = true;
    slowReadSeen_.store(false);
    slowReads_.store(0);
    slowReadsCounted_ = 0;
    current_.reset();
    queue_.clear();
    folders_.reset();
    folderDir_.reset();
    later_.clear();
    folderReached_ = foldersIssued_ = 0;
    stopping_ = false;
  }

 private:
  struct OwnedFd {
    int Fd;
    explicit OwnedFd(int fd) : Fd(fd) {}
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    ~OwnedFd() {
      if (Fd >= 0) ::close(Fd);
    }
  };
  // A file of List to fetch, or with Dir, a folder of the folder listing
  // List to list. Jobs of the folders ahead carry the folder listing
  // (Parent) and the folder's place in it, and are dropped once the walk is
  // there.
  struct Job {
    std::shared_ptr<ReadAheadList> List;
    size_t Index;
    std::shared_ptr<ReadAheadList> Parent;
    size_t Folder = 0;
    std::shared_ptr<OwnedFd> Dir;  // the folder listing's folder, for a folder to list
  };

  // The folders behind the one the walk is entering, a few at a time; with
  // the lock held.
  void IssueFolders() {
    if (!folders_ || !folderDir_ || resting_ || listed_ < kFewFiles) return;
    const size_t at = folderReached_;
    if (foldersIssued_ <= at) foldersIssued_ = at + 1;
    size_t added = 0;
    while (foldersIssued_ < folders_->Names.size() && foldersIssued_ - at <= kFoldersAhead) {
      later_.push_back({folders_, foldersIssued_, folders_, foldersIssued_, folderDir_});
      ++foldersIssued_;
      ++added;
    }
    if (added == 0) return;
    StartThreads();
    wake_.notify_all();
  }

  bool Valid(const Job& job) const {
    if (job.Parent) return job.Parent == folders_ && job.Folder > folderReached_;
    return job.List == current_ && job.Index > reached_;
  }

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
      wake_.wait(lock, [this] { return stopping_ || (!paused_ && (!queue_.empty() || !later_.empty())); });
      if (stopping_) return;
      // The files of the walk's own folder come first.
      std::deque<Job>& from = queue_.empty() ? later_ : queue_;
      Job job = std::move(from.front());
      from.pop_front();
      // The walk is at this file or folder already, or has left its listing.
      if (!Valid(job)) {
        if (queue_.empty() && later_.empty() && busy_ == 0) idle_.notify_all();
        continue;
      }
      ++busy_;
      const ReadAheadObserver observer = observer_;
      lock.unlock();
      Outcome outcome = Outcome::NotOpened;
      std::shared_ptr<ReadAheadList> files;
      if (job.Dir) {
        files = ListFolder(job.Dir->Fd, job.List->Names[job.Index].c_str(), job.List->FilePattern);
      } else {
        outcome = Fetch(job.List->DirFd, job.List->Names[job.Index].c_str(), buffer.get());
        if (observer && outcome != Outcome::NotOpened)
          observer(job.List->Names[job.Index].c_str(), outcome == Outcome::Fetched || outcome == Outcome::WasCached);
      }
      job.List.reset();
      lock.lock();
      // A folder listed ahead: its files go before the folders behind it.
      if (files && Valid(job)) {
        for (size_t i = files->Names.size(); i-- > 0;) later_.push_front({files, i, job.Parent, job.Folder, nullptr});
        wake_.notify_all();
      }
      files.reset();
      job.Parent.reset();
      job.Dir.reset();
      // A read of the walk that waited on the disk, too, shows that reading
      // ahead pays: the files held by the cache are counted from there.
      const unsigned slowReads = slowReads_.load(std::memory_order_relaxed);
      if (outcome == Outcome::Fetched || slowReads != slowReadsCounted_) cachedStreak_ = 0;
      slowReadsCounted_ = slowReads;
      if (outcome == Outcome::WasCached && ++cachedStreak_ >= kCachedStreak) {
        resting_ = true;
        slowReadSeen_.store(false, std::memory_order_relaxed);
        queue_.clear();
        later_.clear();
      }
      --busy_;
      if (queue_.empty() && later_.empty() && busy_ == 0) idle_.notify_all();
    }
  }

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

  // Lists a folder the walk will enter, opened as the walk opens it
  // (relative to the folder above, no link followed), and returns its first
  // files in the walk's order that the walk will open: regular, not empty,
  // no dot name, fitting the pattern. Only plain ASCII names are taken, whose
  // program form is the host name itself; the others are left to the walk.
  static std::shared_ptr<ReadAheadList> ListFolder(int parentFd, const char* name, const std::string& pattern) {
    const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    auto files = std::make_shared<ReadAheadList>();
    files->DirFd = fd;  // closed with the list
    DIR* dir = ListingOf(fd);
    if (dir == nullptr) return nullptr;
    struct Found {
      std::string Name;
      int64_t Size;
    };
    // Only the first files in the walk's order are kept, whatever the
    // folder holds: the memory stays that of a few names.
    const auto before = [](const Found& a, const Found& b) {
      return ListsBefore({a.Name.data(), a.Name.size(), a.Name.c_str()}, {b.Name.data(), b.Name.size(), b.Name.c_str()});
    };
    std::vector<Found> found;
    found.reserve(kFilesPerFolderAhead + 1);
    size_t entries = 0;
    while (const dirent* d = readdir(dir)) {
      if (++entries > kFolderEntriesListed) {
        found.clear();
        break;
      }
      const char* host = d->d_name;
      if (host[0] == '.' || (d->d_type != DT_REG && d->d_type != DT_UNKNOWN)) continue;
      bool plain = true;
      for (const char* c = host; *c != '\0' && plain; ++c) plain = static_cast<uint8_t>(*c) < 0x80 && *c != '\\';
      if (!plain || !MatchesWildcard(pattern, host)) continue;
      struct stat st {};
      if (fstatat(fd, host, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) continue;
      Found f{host, static_cast<int64_t>(st.st_size)};
      if (found.size() == kFilesPerFolderAhead && !before(f, found.back())) continue;
      found.insert(std::upper_bound(found.begin(), found.end(), f, before), std::move(f));
      if (found.size() > kFilesPerFolderAhead) found.pop_back();
    }
    closedir(dir);
    int64_t bytes = 0;
    for (const Found& f : found) {
      bytes += BytesFetched(f.Size);
      if (files->Names.size() == kFilesPerFolderAhead || bytes > kBytesPerFolderAhead) break;
      files->Add(f.Name.c_str(), f.Size);
    }
    if (files->Names.empty()) return nullptr;
    return files;
  }

  // Opened as the walk opens a file: relative to its folder, no link
  // followed, never waiting on a FIFO or device, and only a regular file
  // is read from.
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
  std::deque<Job> later_;                  // the folders ahead and their files
  std::shared_ptr<ReadAheadList> folders_;  // the folder listing the walk is in
  std::shared_ptr<OwnedFd> folderDir_;       // and its folder
  size_t folderReached_ = 0, foldersIssued_ = 0;
  bool resting_ = true;  // until a read of the walk waits on the disk
  int enabled_ = -1;
  bool paused_ = false, stopping_ = false;
  ReadAheadObserver observer_ = nullptr;
  std::atomic<bool> slowReadSeen_{false};  // set by the walk's reads, without the lock
  std::atomic<unsigned> slowReads_{0};     // counted by the walk's reads, without the lock
  unsigned slowReadsCounted_ = 0;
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
  if (list && !list->Folders && list->DirFd >= 0 && index < list->Names.size()) ThePool().Reached(list, index);
}

void ReadAheadLeft(const std::shared_ptr<ReadAheadList>& list) {
  if (list) ThePool().Left(list);
}

void ReadAheadEntering(const std::shared_ptr<ReadAheadList>& list, size_t index, int folderFd) {
  if (list && list->Folders && index < list->Names.size()) ThePool().Entering(list, index, folderFd);
}

bool ReadAheadOn() { return ThePool().On(); }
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
