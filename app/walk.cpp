#include "app/walk.h"

#include <memory>
#include <string>
#include <vector>

#include "app/prompt.h"
#include "support/platform.h"

namespace dv {

namespace {

constexpr uint16_t kSearchMask = 0x37;
// The second pass only descends into directories, so the search need not
// deliver (nor look at) anything else.
constexpr uint16_t kSubdirMask = kSearchMask | kMustBeDirectory;
const char* const kAllNames = "*.*";
// Subfolders asked to be listed ahead of the one the walk enters.
constexpr size_t kFoldersAhead = 16;

bool IsDotName(const DirEntry& entry) { return !entry.Name.empty() && entry.Name[0] == '.'; }

// A key pressed during the walk offers to cancel the whole run.
void OfferCancel() {
  if (!KeyPressed()) return;
  if (AskYesNoEsc("Abbrechen ?") != kAnswerNo) EndProcess(0);
  WriteLine();
}

// Where the walk's files and lines go: to the handler at once, or in walk
// order to a walk that scans ahead.
class Handling {
 public:
  Handling(const FileHandler& handle, WalkOrder* order) : handle_(handle), order_(order) {
    if (order_) order_->BeforeEachFile(dv::OfferCancel);
  }

  void File(const std::string& dirText, const DirEntry& entry) {
    if (order_)
      order_->File(dirText, entry);
    else if (handle_)
      handle_(dirText, entry);
  }
  void Line(std::string text) {
    if (!order_) return WriteLine(text);
    order_->Step([text = std::move(text)] { WriteLine(text); });
  }
  // At every entry of a walk that handles its files at once; ahead of the
  // handling, before each file is handled.
  void OfferCancel() {
    if (!order_) dv::OfferCancel();
  }
  void Finish() {
    if (order_) order_->Finish();
  }

 private:
  const FileHandler& handle_;
  WalkOrder* order_;
};

// A folder that cannot be opened or read is named, and the walk goes on.
void ReportFolder(Handling& to, const std::string& dirText, int error, WalkResult& result) {
  to.Line(dirText + "   Error Open (IO : " + std::to_string(error) + ")");
  result.Failed = true;
}

// First pass over one directory: the files that match the pattern, from a
// search already started. False when the directory could not be read.
bool HandleFiles(const std::string& dirText, DirSearch& search, int error, DirEntry& entry, Handling& to,
                 bool* matched = nullptr) {
  if (!search.Listed()) return false;
  for (; error == 0; error = search.Next(entry)) {
    if (matched) *matched = true;
    to.OfferCancel();
    if ((entry.Attr & (kAttrDirectory | kAttrVolume)) != 0 || IsDotName(entry)) continue;
    to.File(dirText, entry);
  }
  search.End();
  return true;
}

// Second pass of one directory, kept while its subdirectories are walked;
// started already when the first pass's listing kept the subdirectories.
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

WalkResult WalkTree(const std::string& dir, const std::string& fileSpec, bool recurse, Handling& to,
                    const std::string& shownDir, WalkOrder* order) {
  WalkResult result;
  DirEntry entry;
  FolderRef start;
  // The subfolders of each folder come from the listing its files came
  // from, where that listing was of the whole folder.
  auto startSubdirs = std::make_unique<SubdirPass>();
  {
    DirSearch search;
    const int error = search.First(dir + fileSpec, kSearchMask, entry, recurse ? &startSubdirs->Search : nullptr);
    start = search.Searched();
    result.StartListed = search.Listed();
    if (!HandleFiles(shownDir, search, error, entry, to, &result.StartMatched)) {
      // A start folder that is not there is the caller's to report.
      if (IsMissing(error))
        result.StartMissing = true;
      else
        ReportFolder(to, shownDir, error, result);
      return result;
    }
  }
  if (!recurse) return result;

  FolderTrail trail;
  trail.Start(start);
  std::vector<std::unique_ptr<SubdirPass>> levels;
  startSubdirs->Text = shownDir;
  startSubdirs->Started = startSubdirs->Search.Listed();
  levels.push_back(std::move(startSubdirs));
  // Back to the folder above. One that cannot be reached again as the folder
  // it was is left too, with the rest of its subfolders.
  const auto leave = [&]() {
    for (int back = trail.Leave(); back != 0 && !levels.empty(); back = trail.Leave()) {
      ReportFolder(to, levels.back()->Text, back, result);
      levels.pop_back();
    }
  };

  while (!levels.empty()) {
    SubdirPass& level = *levels.back();
    const int error = level.Started ? level.Search.Next(entry)
                                    : level.Search.FirstIn(trail.Current(), kAllNames, kSubdirMask, entry);
    level.Started = true;
    if (error != 0) {
      if (!level.Search.Listed() && !IsMissing(error)) ReportFolder(to, level.Text, error, result);
      if (order) order->LeftFolder(trail.Current());
      levels.pop_back();
      leave();
      continue;
    }
    if ((entry.Attr & kAttrDirectory) == 0 || IsDotName(entry)) continue;
    if (order) {
      DirEntry next;
      for (size_t k = 0; k < kFoldersAhead && level.Search.Peek(k, next); ++k)
        if ((next.Attr & kAttrDirectory) != 0 && !IsDotName(next))
          order->ListAhead(trail.Current(), next, fileSpec, kSearchMask);
    }

    std::string text = SubfolderText(level.Text, entry.Name);
    if (const int entered = trail.Enter(entry)) {
      ReportFolder(to, text, entered, result);  // swapped, gone or closed to us: not entered
      continue;
    }
    auto subdirs = std::make_unique<SubdirPass>();
    ListedFolder listed;
    int found = 0;
    DirEntry* first = &entry;
    if (order && order->TakeListing(entry, listed)) {
      // Listed ahead, it lies in the folder the trail entered from here on.
      listed.MoveTo(trail.Current());
      subdirs->Search = std::move(listed.Subfolders);
      found = listed.Found;
      first = &listed.First;
    } else {
      found = listed.Files.FirstIn(trail.Current(), fileSpec, kSearchMask, entry, &subdirs->Search);
    }
    if (!HandleFiles(text, listed.Files, found, *first, to)) {
      ReportFolder(to, text, found, result);
      leave();
      continue;
    }
    subdirs->Text = std::move(text);
    subdirs->Started = subdirs->Search.Listed();
    levels.push_back(std::move(subdirs));
  }
  return result;
}

}  // namespace

WalkResult WalkDirectory(const std::string& dir, const std::string& fileSpec, bool recurse,
                         const FileHandler& handle, const std::string& shownDir, WalkOrder* order) {
  Handling to(handle, order);
  WalkResult result = WalkTree(dir, fileSpec, recurse, to, shownDir, order);
  to.Finish();
  return result;
}

}  // namespace dv
