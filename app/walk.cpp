#include "app/walk.h"

#include <memory>
#include <string>
#include <vector>

#include "app/prompt.h"

namespace dv {

namespace {

constexpr uint16_t kSearchMask = 0x37;
// The second pass only descends into directories, so the search need not
// deliver (nor look at) anything else.
constexpr uint16_t kSubdirMask = kSearchMask | kMustBeDirectory;
const char* const kAllNames = "*.*";

bool IsDotName(const DirEntry& entry) { return !entry.Name.empty() && entry.Name[0] == '.'; }

// A folder that cannot be opened or read is named, and the walk goes on.
void ReportFolder(const std::string& dirText, int error, WalkResult& result) {
  WriteLine(dirText + "   Error Open (IO : " + std::to_string(error) + ")");
  result.Failed = true;
}

// A key pressed during the walk offers to cancel the whole run.
void OfferCancel() {
  if (!KeyPressed()) return;
  if (AskYesNoEsc("Abbrechen ?") != kAnswerNo) EndProcess(0);
  WriteLine();
}

// First pass over one directory: the files that match the pattern, from a
// search already started. False when the directory could not be read.
bool HandleFiles(const std::string& dirText, DirSearch& search, int error, DirEntry& entry,
                 const FileHandler& handle, bool* matched = nullptr) {
  if (!search.Listed()) return false;
  for (; error == 0; error = search.Next(entry)) {
    if (matched) *matched = true;
    OfferCancel();
    if ((entry.Attr & (kAttrDirectory | kAttrVolume)) != 0 || IsDotName(entry)) continue;
    if (handle) handle(dirText, entry);
  }
  search.End();
  return true;
}

// Second pass of one directory, kept while its subdirectories are walked.
// The levels live on the heap, so a tree of any depth costs memory in
// proportion to its depth and never the call stack; the trail keeps the
// descriptors bounded.
struct SubdirPass {
  std::string Text;
  DirSearch Search;
  bool Started = false;
};

// The text of a subfolder of the folder shown as `above`. Below a walk of
// the current folder (shown empty), a name with ':' as its second character
// would read as a drive ("c:" the root, "c:x" the current folder's x) to the
// clean-up interpreter and to anyone reading the report; ".\" keeps it here.
std::string SubfolderText(const std::string& above, const std::string& name) {
  if (above.empty() && name.size() >= 2 && name[1] == ':') return ".\\" + name + "\\";
  return above + name + "\\";
}

}  // namespace

WalkResult WalkDirectory(const std::string& dir, const std::string& fileSpec, bool recurse,
                         const FileHandler& handle, const std::string& shownDir) {
  WalkResult result;
  DirEntry entry;
  FolderRef start;
  {
    DirSearch search;
    const int error = search.First(dir + fileSpec, kSearchMask, entry);
    start = search.Searched();
    result.StartListed = search.Listed();
    if (!HandleFiles(shownDir, search, error, entry, handle, &result.StartMatched)) {
      // A start folder that is not there is the caller's to report.
      if (IsMissing(error))
        result.StartMissing = true;
      else
        ReportFolder(shownDir, error, result);
      return result;
    }
  }
  if (!recurse) return result;

  FolderTrail trail;
  trail.Start(start);
  std::vector<std::unique_ptr<SubdirPass>> levels;
  levels.push_back(std::make_unique<SubdirPass>());
  levels.back()->Text = shownDir;
  // Back to the folder above. One that cannot be reached again as the folder
  // it was is left too, with the rest of its subfolders.
  const auto leave = [&]() {
    for (int back = trail.Leave(); back != 0 && !levels.empty(); back = trail.Leave()) {
      ReportFolder(levels.back()->Text, back, result);
      levels.pop_back();
    }
  };

  while (!levels.empty()) {
    SubdirPass& level = *levels.back();
    if (!level.Started) level.Search.ReadAheadFiles(fileSpec);
    const int error = level.Started ? level.Search.Next(entry)
                                    : level.Search.FirstIn(trail.Current(), kAllNames, kSubdirMask, entry);
    level.Started = true;
    if (error != 0) {
      if (!level.Search.Listed() && !IsMissing(error)) ReportFolder(level.Text, error, result);
      levels.pop_back();
      leave();
      continue;
    }
    if ((entry.Attr & kAttrDirectory) == 0 || IsDotName(entry)) continue;

    std::string text = SubfolderText(level.Text, entry.Name);
    if (const int entered = trail.Enter(entry)) {
      ReportFolder(text, entered, result);  // swapped, gone or closed to us: not entered
      continue;
    }
    DirSearch files;
    const int found = files.FirstIn(trail.Current(), fileSpec, kSearchMask, entry);
    if (!HandleFiles(text, files, found, entry, handle)) {
      ReportFolder(text, found, result);
      leave();
      continue;
    }
    levels.push_back(std::make_unique<SubdirPass>());
    levels.back()->Text = std::move(text);
  }
  return result;
}

}  // namespace dv
