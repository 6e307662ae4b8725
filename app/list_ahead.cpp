/*
 * Lists subfolders on background threads while the walk is still busy elsewhere. Ask queues a job,
 * Work lists it with the lock released, and Take removes the job and moves its result out. One
 * mutex guards the queue and the flags. A false from Take leaves the folder to the caller.
 */
#include "app/list_ahead.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace dv {

ListAhead::ListAhead(size_t most) : most_(most) {}

ListAhead::~ListAhead() { Stop(); }

void ListAhead::Ask(const FolderRef& held, const DirEntry& subfolder, const std::string& fileSpec, uint16_t mask) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Jobs begun or finished count against most_ too, until Take or Drop removes them.
  if (stopped_ || !held || jobs_.size() >= most_) return;
  for (const auto& job : jobs_)
    if (job->Subfolder.HostPath == subfolder.HostPath) return;
  auto job = std::make_shared<Job>();
  job->Held = held;
  job->Subfolder = subfolder;
  job->FileSpec = fileSpec;
  job->Mask = mask;
  jobs_.push_back(std::move(job));
  // A thread the host will not start is no failure: the walk lists the
  // folders no thread takes.
  if (!noMoreThreads_ && threads_.size() < std::min(most_, jobs_.size())) {
    // At most one thread starts per call: with most_ 4, two jobs and one thread, a second is
    // added.
    try {
      threads_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      noMoreThreads_ = true;
    }
  }
  work_.notify_one();
}

bool ListAhead::Take(const DirEntry& subfolder, ListedFolder& listed) {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto at = std::find_if(jobs_.begin(), jobs_.end(), [&](const std::shared_ptr<Job>& job) {
    return job->Subfolder.HostPath == subfolder.HostPath && job->Subfolder.Id == subfolder.Id;
  });
  if (at == jobs_.end()) return false;
  const std::shared_ptr<Job> job = *at;
  jobs_.erase(at);
  // Already erased, so no thread can begin it later and list the folder twice.
  if (!job->Started) return false;
  done_.wait(lock, [&] { return job->Done || stopped_; });
  if (!job->Done) return false;
  listed = std::move(job->Result);
  return listed.Files.Listed();
}

void ListAhead::Drop(const FolderRef& in) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A thread already listing such a folder keeps its job alive through its own shared_ptr; that
  // result is never taken.
  jobs_.erase(std::remove_if(jobs_.begin(), jobs_.end(),
                             [&](const std::shared_ptr<Job>& job) { return job->Subfolder.In == in; }),
              jobs_.end());
}

void ListAhead::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
  }
  work_.notify_all();
  done_.notify_all();
  // Joined without the lock, which a thread needs to store its result. A second call finds nothing
  // joinable.
  for (std::thread& thread : threads_)
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
}

size_t ListAhead::Waiting() {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<size_t>(
      std::count_if(jobs_.begin(), jobs_.end(), [](const std::shared_ptr<Job>& job) { return !job->Started; }));
}

std::shared_ptr<ListAhead::Job> ListAhead::FirstWaiting() const {
  for (const auto& job : jobs_)
    if (!job->Started) return job;
  return nullptr;
}

void ListAhead::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    std::shared_ptr<Job> job;
    // The predicate also picks the job; the lock stays held until Started is set, so no two
    // threads get the same one.
    work_.wait(lock, [&] { return stopped_ || (job = FirstWaiting()) != nullptr; });
    if (stopped_) return;
    job->Started = true;
    lock.unlock();
    // Held by this thread: the walk may drop it meanwhile.
    ListedFolder result;
    int error = 0;
    const FolderRef folder = OpenHeldSubfolder(job->Held, job->Subfolder, error);
    if (folder)
      result.Found = result.Files.FirstIn(folder, job->FileSpec, job->Mask, result.First, &result.Subfolders);
    lock.lock();
    job->Result = std::move(result);
    job->Done = true;
    done_.notify_all();
  }
}

}  // namespace dv
