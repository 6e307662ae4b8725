#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/list_ahead.h"
#include "app/scan_ahead_queue.h"
#include "app/walk.h"
#include "archive/process_archive.h"
#include "archive/question.h"

namespace dv {

// How a run scans: how many workers scan ahead of the walk, and how many
// files they may hold ahead. No workers: the walk scans every file itself.
struct ScanAheadPlan {
  size_t Workers = 0;      // while the files come from the host's cache
  size_t MostWorkers = 0;  // while scans wait on a slow disk: more reads in flight
  size_t Ahead = 0;
  size_t Folders = 0;  // listed ahead of the walk
};
// Read from DALVOREN_THREADS (the threads that scan, the walk's own among
// them: 1 is the walk alone), DALVOREN_READAHEAD=0 (the same as 1), the
// number of cores (half of them, at most 8 workers, up to 64 while scans
// wait on the disk) and the host's limit on descriptors.
// A test's memory files or file-step hook keep the walk alone.
ScanAheadPlan PlanScanAhead();

// Scan-ahead: workers open, detect and scan the next files of the walk, each
// through a buffer of its own, gathering their lines; the walk's thread
// applies each file in walk order (prints, asks, re-dates through the
// descriptor the worker opened, classifies), so that a run gives what a run
// on one thread gives, byte for byte. See ARCHITECTURE.md.
class ScanAhead final : public WalkOrder {
 public:
  ScanAhead(ArchiveRun& run, const ScanAheadPlan& plan);
  ~ScanAhead() override;
  ScanAhead(const ScanAhead&) = delete;
  ScanAhead& operator=(const ScanAhead&) = delete;

  void File(const std::string& dir, const DirEntry& entry) override;
  void Step(std::function<void()> step) override;
  void Finish() override;
  void BeforeEachFile(void (*offer)()) override { offer_ = offer; }
  void ListAhead(const FolderRef& in, const DirEntry& subfolder, const std::string& fileSpec,
                 uint16_t mask) override;
  bool TakeListing(const DirEntry& subfolder, ListedFolder& listed) override;
  void LeftFolder(const FolderRef& in) override;
  // Ends the workers at once, from whichever thread ends the run.
  void Stop();

 private:
  struct Item;
  // The questions of the apply step, asked while the workers rest.
  class PausingQuestion final : public Question {
   public:
    explicit PausingQuestion(ScanAhead& pool) : pool_(pool) {}
    char AskYesNoEsc(const std::string& question) override;

   private:
    ScanAhead& pool_;
  };

  static DirEntry OpenedEntry(const Item& item);
  void Add(std::unique_ptr<Item> item, bool forWorkers);
  void Flush();
  void ApplyReady();
  void Apply(Item& head);
  size_t LineSize();
  void Pause(bool paused);
  void Work();
  void StartWorker();
  void WakeWorkers(bool all);
  const FolderRef& HoldOf(const FolderRef& folder);

  ArchiveRun& run_;
  Question* ask_;  // the run's own
  PausingQuestion pausing_;
  void (*offer_)() = nullptr;
  const ScanAheadPlan plan_;
  std::weak_ptr<Folder> heldFrom_;  // the folder the walk hands files and subfolders from
  FolderRef held_;                  // and its hold

  std::mutex mutex_;
  std::condition_variable work_, done_;
  ScanAheadQueue queue_;
  std::deque<std::unique_ptr<Item>> items_;  // the queue's line, from its head
  // Handed over by the walk, not yet in the line: the walk's own.
  std::vector<std::pair<std::unique_ptr<Item>, bool>> pending_;
  // The journal texts of files applied, kept with their room for the next
  // files: the walk's own, so none is freed and taken anew per file.
  std::vector<std::string> journalRooms_;
  std::vector<std::thread> workers_;
  bool noMoreWorkers_ = false;  // the host would start no further thread
  std::unique_ptr<dv::ListAhead> listAhead_;  // folders listed ahead
  size_t idle_ = 0;         // workers waiting for a file
  bool walkWaits_ = false;  // for its head
  std::atomic<size_t> head_{0};  // the head's number, read by workers without the lock
  std::atomic<bool> slow_{false};  // the last scan done waited on the disk
};

}  // namespace dv
