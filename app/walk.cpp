#include "app/walk.h"

#include <memory>
#include <vector>

#include "app/prompt.h"

namespace dv {

namespace {

constexpr uint16_t kSearchMask = 0x37;
// The second pass only descends into directories, so the search need not
// deliver (nor look at) anything else.
constexpr uint16_t kSubdirMask = kSearchMask | kMustBeDirectory;
const char* const kAllNames = "*.*";

// A directory as the walk knows it: the text handed to the handler, and the
// host path of the very folder the parent's search delivered, so that a name
// that only shows a placeholder is still found. The start directory has no
// host path yet and is searched by its text.
struct WalkDir {
  std::string Text;
  std::string HostPath;
  bool HasHostPath = false;
};

int StartSearch(DirSearch& search, const WalkDir& dir, const std::string& pattern, uint16_t mask,
                DirEntry& entry) {
  if (dir.HasHostPath) return search.FirstIn(dir.HostPath, pattern, mask, entry);
  return search.First(dir.Text + pattern, mask, entry);
}

bool IsDotName(const DirEntry& entry) { return !entry.Name.empty() && entry.Name[0] == '.'; }

// A key pressed during the walk offers to cancel the whole run.
void OfferCancel() {
  if (!KeyPressed()) return;
  if (AskYesNoEsc("Abbrechen ?") != kAnswerNo) EndProcess(0);
  WriteLine();
}

// First pass over one directory: the files that match the pattern.
void HandleFiles(const WalkDir& dir, const std::string& fileSpec, const FileHandler& handle) {
  DirSearch search;
  DirEntry entry;
  for (int error = StartSearch(search, dir, fileSpec, kSearchMask, entry); error == 0;
       error = search.Next(entry)) {
    OfferCancel();
    if ((entry.Attr & (kAttrDirectory | kAttrVolume)) != 0 || IsDotName(entry)) continue;
    if (handle) handle(dir.Text, entry);
  }
  search.End();
}

// Second pass of one directory, kept open while its subdirectories are
// walked. The levels live on the heap, so a tree as deep as the host allows
// costs memory in proportion to its depth and never the call stack.
struct SubdirPass {
  WalkDir Dir;
  DirSearch Search;
  bool Started = false;
};

}  // namespace

void WalkDirectory(const std::string& dir, const std::string& fileSpec, bool recurse,
                   const FileHandler& handle) {
  WalkDir start;
  start.Text = dir;
  HandleFiles(start, fileSpec, handle);
  if (!recurse) return;

  std::vector<std::unique_ptr<SubdirPass>> levels;
  levels.push_back(std::make_unique<SubdirPass>());
  levels.back()->Dir = start;

  DirEntry entry;
  while (!levels.empty()) {
    SubdirPass& level = *levels.back();
    const int error = level.Started ? level.Search.Next(entry)
                                    : StartSearch(level.Search, level.Dir, kAllNames, kSubdirMask, entry);
    level.Started = true;
    if (error != 0) {
      level.Search.End();
      levels.pop_back();
      continue;
    }
    if ((entry.Attr & kAttrDirectory) == 0 || IsDotName(entry)) continue;

    WalkDir sub;
    sub.Text = level.Dir.Text + entry.Name + "\\";
    sub.HostPath = entry.HostPath;
    sub.HasHostPath = true;
    HandleFiles(sub, fileSpec, handle);
    levels.push_back(std::make_unique<SubdirPass>());
    levels.back()->Dir = std::move(sub);
  }
}

}  // namespace dv
