#include "app/scan_ahead.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <new>
#include <system_error>
#include <utility>

#include "support/file_step_hook.h"
#include "support/platform.h"

namespace dv {

namespace {

// While the files come from the host's cache a scan is short, and more
// workers than this only wait on one another and on the lock: on 15 cores,
// 4 to 8 workers took 0.029 to 0.033 s over 5,000 ZIPs, 15 took 0.036.
constexpr size_t kMostWorkers = 8;
// While scans wait on the disk, a thread waits on each read: more of them
// keep more reads in flight (on a disk of 10 ms, 64 took 0.58 times as long
// as 16), up to one per file ahead.
constexpr size_t kMostSlowWorkers = 64;
constexpr auto kSlowScan = std::chrono::milliseconds(2);
constexpr auto kFastScan = std::chrono::microseconds(200);
// Lines a scan run ahead may gather (a /V listing of a big archive is
// longer: it is scanned again by the walk, straight to the console), and
// all the scans done ahead together.
constexpr size_t kLinesPerFile = 1 << 20;
constexpr size_t kLinesAhead = 8 << 20;
// A journal line's room: most lines fit.
constexpr size_t kJournalRoom = 512;
// Workers are woken for this many files at a time, not for each: a wake
// costs about what a small archive's scan costs. A head nobody has taken
// the walk scans itself, so nothing waits on the batch.
constexpr size_t kFilesPerWake = 4;
// And take this many at a time.
constexpr size_t kFilesPerTake = 4;


// The pool EndProcess stops; one at a time.
std::atomic<ScanAhead*> activePool{nullptr};

void StopActivePool() {
  if (ScanAhead* pool = activePool.load()) pool->Stop();
}

bool SameFolder(const std::weak_ptr<Folder>& a, const FolderRef& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

}  // namespace

ScanAheadPlan PlanScanAhead() {
  ScanAheadPlan plan;
  if (GetEnv("DALVOREN_READAHEAD") == "0") return plan;
  if (ActiveFileStore() != nullptr || host::FileStepHookSet()) return plan;
  const std::string threads = GetEnv("DALVOREN_THREADS");
  const size_t cores = std::max(1u, std::thread::hardware_concurrency());
  size_t workers = std::min<size_t>(kMostWorkers, std::max<size_t>(1, cores / 2));
  if (!threads.empty()) {
    const long n = std::strtol(threads.c_str(), nullptr, 10);
    workers = n <= 1 ? 0 : std::min<size_t>(kMostSlowWorkers, static_cast<size_t>(n - 1));
  }
  plan.Ahead = FilesAheadAllowed();
  // A line of one file ahead gains nothing over the walk alone.
  if (plan.Ahead < 2 || workers == 0) return ScanAheadPlan{};
  plan.Workers = workers;
  plan.Folders = FoldersAheadAllowed(plan.Ahead);
  // One thread asked for stays one, and so does a number given.
  plan.MostWorkers = threads.empty() ? std::max(workers, std::min(kMostSlowWorkers, plan.Ahead)) : workers;
  return plan;
}

// One entry of the line: a file, or a step of the walk's own.
struct ScanAhead::Item {
  std::string Dir;
  DirEntry Entry;  // as listed: its folder chain names the file in ZIP_CLN.CMD
  FolderRef Held;  // the workers' hold of its folder, to open it through
  ScannedFile Scanned;
  std::function<void()> Step;
};

// The entry as the workers open it: through their hold of its folder.
DirEntry ScanAhead::OpenedEntry(const Item& item) {
  DirEntry entry = item.Entry;
  if (item.Held) entry.In = item.Held;
  return entry;
}

char ScanAhead::PausingQuestion::AskYesNoEsc(const std::string& question) {
  pool_.Pause(true);
  const char answer = pool_.ask_->AskYesNoEsc(question);
  pool_.Pause(false);
  return answer;
}

ScanAhead::ScanAhead(ArchiveRun& run, const ScanAheadPlan& plan)
    : run_(run), ask_(run.Ask), pausing_(*this), plan_(plan), queue_(plan.Ahead, kLinesAhead) {
  if (run_.Ask != nullptr) run_.Ask = &pausing_;
  // Made here, before anything can end the run: its threads start as
  // folders are asked for.
  if (plan_.Folders > 0) listAhead_ = std::make_unique<dv::ListAhead>(plan_.Folders);
  activePool.store(this);
  SetEndHook(StopActivePool);
}

ScanAhead::~ScanAhead() {
  Stop();
  SetEndHook(nullptr);
  activePool.store(nullptr);
  run_.Ask = ask_;
}

void ScanAhead::File(const std::string& dir, const DirEntry& entry) {
  auto item = std::make_unique<Item>();
  item->Dir = dir;
  item->Entry = entry;
  item->Scanned.WantStamp = run_.Record != nullptr;
  if (item->Scanned.WantStamp) {
    // Room for the journal's texts the worker writes, made on this thread,
    // which gives it back: a block freed by another thread than the one
    // that took it costs a lock.
    for (std::string* text : {&item->Scanned.LineStart.Text, &item->Scanned.LineStart.Line}) {
      if (journalRooms_.empty()) {
        text->reserve(kJournalRoom);
      } else {
        *text = std::move(journalRooms_.back());
        journalRooms_.pop_back();
      }
    }
  }
  // An empty file is not opened, and one without a hold of its folder is
  // left to the walk.
  const FolderRef& held = HoldOf(entry.In);
  const bool forWorkers = entry.Size != 0 && held != nullptr;
  if (forWorkers) item->Held = held;
  Add(std::move(item), forWorkers);
}

// The other threads open files and subfolders relative to a hold of their
// folder of its own, which the walk's trail never gives up while they use
// it: one for the folder the walk is in, the one its files and subfolders
// come from.
const FolderRef& ScanAhead::HoldOf(const FolderRef& folder) {
  if (!SameFolder(heldFrom_, folder)) {
    heldFrom_ = folder;
    int error = 0;
    held_ = folder ? HoldFolder(folder, error) : nullptr;
  }
  return held_;
}

// Folders are listed ahead as far as the descriptors allow: each listing
// holds its folder's until the walk takes it.
void ScanAhead::ListAhead(const FolderRef& in, const DirEntry& subfolder, const std::string& fileSpec,
                          uint16_t mask) {
  if (!listAhead_) return;
  if (const FolderRef& held = HoldOf(in)) listAhead_->Ask(held, subfolder, fileSpec, mask);
}

bool ScanAhead::TakeListing(const DirEntry& subfolder, ListedFolder& listed) {
  return listAhead_ && listAhead_->Take(subfolder, listed);
}

void ScanAhead::LeftFolder(const FolderRef& in) {
  if (listAhead_) listAhead_->Drop(in);
  if (SameFolder(heldFrom_, in)) {
    heldFrom_.reset();
    held_.reset();
  }
}

void ScanAhead::Step(std::function<void()> step) {
  auto item = std::make_unique<Item>();
  item->Step = std::move(step);
  Add(std::move(item), false);
}

void ScanAhead::Finish() {
  Flush();
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (queue_.Empty()) break;
    }
    ApplyReady();
  }
  held_.reset();
  heldFrom_.reset();
}

void ScanAhead::Add(std::unique_ptr<Item> item, bool forWorkers) {
  pending_.emplace_back(std::move(item), forWorkers);
  if (pending_.size() >= kFilesPerWake) Flush();
}

// Hands the files gathered to the line, a few under one lock; a full line
// is first emptied by half, so that the workers are woken for many files at
// once, not one by one.
void ScanAhead::Flush() {
  if (pending_.empty()) return;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (queue_.HasRoomFor(pending_.size())) {
        for (auto& [item, forWorkers] : pending_) {
          items_.push_back(std::move(item));
          queue_.Add(forWorkers);
        }
        pending_.clear();
        WakeWorkers(false);
        return;
      }
    }
    do ApplyReady();
    while (LineSize() > plan_.Ahead / 2);
  }
}

size_t ScanAhead::LineSize() {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.Size();
}

// With the lock held. Workers are started as the line grows (a run of a
// few files starts a few), and woken a few files at a time.
void ScanAhead::WakeWorkers(bool all) {
  const size_t waiting = queue_.Waiting();
  if (waiting == 0 || queue_.Stopped()) return;
  const size_t busy = workers_.size() - idle_;
  const bool slow = slow_.load(std::memory_order_relaxed);
  const size_t most = slow ? plan_.MostWorkers : plan_.Workers;
  // A slow scan takes one file: a file waiting for a busy worker is a read
  // not yet in flight.
  const size_t perWorker = slow ? 1 : kFilesPerWake;
  if (!noMoreWorkers_ && workers_.size() < most && waiting > busy * perWorker) {
    StartWorker();
    return;
  }
  if (idle_ > 0 && (all || waiting > busy * perWorker)) work_.notify_one();
}

// A thread the host will not start (a limit on threads or address space) is
// no failure: the walk scans every file no worker takes.
void ScanAhead::StartWorker() {
  try {
    workers_.emplace_back([this] { Work(); });
  } catch (const std::system_error&) {
    noMoreWorkers_ = true;
  }
}

// Applies the heads whose scans are done, as many as are in a row; when
// none is, scans the head itself if nobody has taken it, or waits for it.
void ScanAhead::ApplyReady() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (queue_.Empty()) return;
  // What is still waiting goes to the workers before the walk turns to its
  // head.
  WakeWorkers(true);
  size_t count = queue_.ReadyRun();
  if (count == 0) {
    if (!queue_.TakeHeadForWalk()) {
      walkWaits_ = true;
      done_.wait(lock, [this] { return queue_.HeadReady(); });
      walkWaits_ = false;
    }
    count = std::max<size_t>(1, queue_.ReadyRun());
  }
  // The items stay in the line, holding their descriptors, until applied;
  // only the walk removes them.
  std::vector<Item*> heads;
  for (size_t i = 0; i < count; ++i) heads.push_back(items_[i].get());
  lock.unlock();

  for (Item* head : heads) Apply(*head);

  std::vector<std::unique_ptr<Item>> applied;
  lock.lock();
  for (size_t i = 0; i < count; ++i) {
    queue_.Applied();
    applied.push_back(std::move(items_.front()));
    items_.pop_front();
  }
  head_.store(queue_.Head(), std::memory_order_relaxed);
  lock.unlock();
  for (const auto& item : applied) {
    if (!item->Scanned.WantStamp) continue;
    for (std::string* text : {&item->Scanned.LineStart.Text, &item->Scanned.LineStart.Line}) {
      text->clear();
      journalRooms_.push_back(std::move(*text));
    }
  }
  // Their descriptors and holds of folders are given back here, outside
  // the lock.
}

void ScanAhead::Apply(Item& head) {
  if (head.Step) {
    Pause(true);
    head.Step();
    Pause(false);
    return;
  }
  if (offer_ != nullptr && KeyPressed()) {
    Pause(true);
    offer_();
    Pause(false);
  }
  ScannedFile& scanned = head.Scanned;
  // A file only the walk opens (or one a worker found no descriptor free
  // for, which a run on one thread would have opened) is scanned here.
  const bool noDescriptor = !scanned.File && (scanned.OpenError == EMFILE || scanned.OpenError == ENFILE);
  if (!scanned.Lines || noDescriptor) {
    scanned = ScannedFile{};
    scanned.WantStamp = run_.Record != nullptr;
    ScanListedFile(run_.Rules, *run_.Buffer, ConsoleSink(), head.Dir, OpenedEntry(head), scanned);
  }
  ApplyScan(run_, head.Dir, head.Entry, scanned);
}

void ScanAhead::Pause(bool paused) {
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.Pause(paused);
  if (!paused) work_.notify_all();
}

void ScanAhead::Stop() {
  if (listAhead_) listAhead_->Stop();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.Stop();
  }
  work_.notify_all();
  for (std::thread& worker : workers_)
    if (worker.joinable() && worker.get_id() != std::this_thread::get_id()) worker.join();
}

void ScanAhead::Work() {
  std::unique_ptr<ScanBuffer> buffer;
  try {
    buffer = std::make_unique<ScanBuffer>();
  } catch (const std::bad_alloc&) {
    return;  // takes no file: the walk scans them
  }
  std::unique_lock<std::mutex> lock(mutex_);
  std::vector<std::pair<size_t, Item*>> batch;
  for (;;) {
    size_t number = 0;
    if (!queue_.Stopped() && !queue_.Take(number)) {
      ++idle_;
      work_.wait(lock, [&] { return queue_.Stopped() || queue_.Take(number); });
      --idle_;
      // More waiting than this worker takes: another one joins.
      WakeWorkers(false);
    }
    if (queue_.Stopped()) return;
    // A few files under one lock, each scanned and handed back in turn.
    batch.clear();
    batch.emplace_back(number, items_[number - queue_.Head()].get());
    // One at a time while scans wait on the disk: the walk would wait for
    // the whole batch of the worker that holds its head.
    const size_t take = slow_.load(std::memory_order_relaxed) ? 1 : kFilesPerTake;
    while (batch.size() < take && queue_.Take(number))
      batch.emplace_back(number, items_[number - queue_.Head()].get());
    lock.unlock();
    for (size_t i = 0; i < batch.size(); ++i) {
      ScannedFile& scanned = batch[i].second->Scanned;
      try {
        scanned.Lines = std::make_unique<GatheredLines>(kLinesPerFile);
        const auto started = std::chrono::steady_clock::now();
        ScanListedFile(run_.Rules, *buffer, *scanned.Lines, batch[i].second->Dir, OpenedEntry(*batch[i].second),
                       scanned);
        const auto took = std::chrono::steady_clock::now() - started;
        if (took > kSlowScan)
          slow_.store(true, std::memory_order_relaxed);
        else if (took < kFastScan)
          slow_.store(false, std::memory_order_relaxed);
        // A scan whose lines overflowed is run again through this descriptor.
        if (!scanned.Lines->Overflowed()) {
          CloseIfNotToBeRedated(run_, batch[i].second->Entry, scanned);
          // The line's costly part, off the walk's thread.
          if (scanned.WantStamp) PrepareJournalRecord(batch[i].second->Entry, scanned);
        }
      } catch (const std::bad_alloc&) {
        // What a worker had no memory for, the walk scans as on one thread.
        scanned = ScannedFile{};
      }
      // The walk waits for no file but its head: handed back at once only
      // when it is the head, the rest together.
      if (i + 1 == batch.size() || batch[i].first == head_.load(std::memory_order_relaxed)) {
        lock.lock();
        for (size_t j = 0; j <= i; ++j) {
          if (batch[j].second == nullptr) continue;
          const GatheredLines* lines = batch[j].second->Scanned.Lines.get();
          queue_.Done(batch[j].first, lines ? std::min(lines->Bytes(), kLinesPerFile) : 0);
          if (walkWaits_ && batch[j].first == queue_.Head()) done_.notify_one();
          batch[j].second = nullptr;
        }
        if (i + 1 < batch.size()) lock.unlock();
      }
    }
  }
}


}  // namespace dv
