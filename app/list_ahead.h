#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/walk.h"
#include "support/platform.h"

namespace dv {

// Folders listed ahead of the walk: threads of its own open the subfolders
// the walk will enter next (relative to a hold of the folder they were
// listed in, no link followed, the listed folder checked) and list them as
// the walk would, so that on slow storage the lookups of several folders
// are under way at once. The walk enters each folder itself all the same
// and takes the listing only then; what it never takes is dropped.
class ListAhead {
 public:
  explicit ListAhead(size_t most);
  ~ListAhead();
  ListAhead(const ListAhead&) = delete;
  ListAhead& operator=(const ListAhead&) = delete;

  // Asks for `subfolder`, listed in the folder `held` holds, to be searched
  // for `fileSpec` with `mask` (its subfolders kept too). Passed over when
  // it is asked for already or `most` listings wait.
  void Ask(const FolderRef& held, const DirEntry& subfolder, const std::string& fileSpec, uint16_t mask);
  // The listing of `subfolder`, waited for while it is made; false when it
  // was not asked for, not begun, or could not be made (the walk then
  // lists the folder itself).
  bool Take(const DirEntry& subfolder, ListedFolder& listed);
  // Gives up what was asked for among the subfolders listed in `in`.
  void Drop(const FolderRef& in);
  // Ends the threads; a listing under way is finished first.
  void Stop();
  // Listings asked for that no thread has begun.
  size_t Waiting();

 private:
  struct Job {
    FolderRef Held;
    DirEntry Subfolder;
    std::string FileSpec;
    uint16_t Mask = 0;
    bool Started = false, Done = false;
    ListedFolder Result;
  };
  void Work();
  // With the lock held: the first listing asked for that no thread took.
  std::shared_ptr<Job> FirstWaiting() const;

  const size_t most_;
  std::mutex mutex_;
  std::condition_variable work_, done_;
  std::deque<std::shared_ptr<Job>> jobs_;  // in the order asked
  std::vector<std::thread> threads_;
  bool stopped_ = false;
  bool noMoreThreads_ = false;
};

}  // namespace dv
