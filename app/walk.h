#pragma once
#include <functional>
#include <string>

#include "support/platform.h"

namespace dv {

// What the walk calls for every file; ProcessArchive in a run.
using FileHandler = std::function<void(const std::string& dir, const DirEntry& entry)>;

// A folder listed ahead of the walk: its files as the walk's search for its
// pattern finds them (the first one, or why there is none, already taken)
// and its subfolders.
struct ListedFolder {
  DirSearch Files, Subfolders;
  DirEntry First;
  int Found = 0;
  // The entries lie in `folder`: the same directory, opened by the walk.
  void MoveTo(const FolderRef& folder) {
    Files.MoveTo(folder);
    Subfolders.MoveTo(folder);
    First.In = folder;
  }
};

// Where a walk that scans ahead hands its files and its own lines, in walk
// order (app/scan_ahead.h): each is handled in that order, whenever its
// scan is done.
class WalkOrder {
 public:
  virtual ~WalkOrder() = default;
  // A subfolder the walk will enter soon, listed in the folder `in`: it may
  // be listed ahead, searched for `fileSpec` with `mask`.
  virtual void ListAhead(const FolderRef& in, const DirEntry& subfolder, const std::string& fileSpec,
                         uint16_t mask) {
    (void)in, (void)subfolder, (void)fileSpec, (void)mask;
  }
  // Once the walk has entered `subfolder` itself: what was listed of it
  // ahead; false when nothing was, and the walk lists it.
  virtual bool TakeListing(const DirEntry& subfolder, ListedFolder& listed) {
    (void)subfolder, (void)listed;
    return false;
  }
  // The walk is done with the subfolders of `in`.
  virtual void LeftFolder(const FolderRef& in) { (void)in; }
  virtual void File(const std::string& dir, const DirEntry& entry) = 0;
  // A step of the walk's own (a line, a question) at this place of the order.
  virtual void Step(std::function<void()> step) = 0;
  // Everything handed over is handled before this returns.
  virtual void Finish() = 0;
  // What the walk does before each file is handled (a key pressed offers
  // to cancel the run), done by the order at that place.
  virtual void BeforeEachFile(void (*offer)()) = 0;
};

// What a walk met that decides how the run ends.
struct WalkResult {
  bool Failed = false;        // a folder could not be opened or read; its line was printed
  bool StartMissing = false;  // the start folder is not there; nothing was printed
  bool StartListed = false;   // the start folder could be read
  bool StartMatched = false;  // the start folder held an entry of the pattern, file or folder
};

// Hands every file of `dir` matching `fileSpec` to `handle`, then (with
// `recurse`) walks each subdirectory depth first. A key press asks
// "Abbrechen ?". The texts show the start folder as `shownDir`, and the
// handler is given the folders below it so. With `order`, the files and the
// walk's lines go there instead, and `handle` is not called.
WalkResult WalkDirectory(const std::string& dir, const std::string& fileSpec, bool recurse,
                         const FileHandler& handle, const std::string& shownDir, WalkOrder* order = nullptr);
inline WalkResult WalkDirectory(const std::string& dir, const std::string& fileSpec, bool recurse,
                                const FileHandler& handle) {
  return WalkDirectory(dir, fileSpec, recurse, handle, dir);
}

}  // namespace dv
