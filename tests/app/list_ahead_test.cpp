// Folders listed ahead of the walk: a listing taken is the one the walk
// would make itself, and what cannot be trusted or was given up is not
// handed over.
#include "app/list_ahead.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/dir_listing.h"
#include "support/platform.h"
#include "testkit/files.h"

namespace dv {
namespace {

namespace fs = std::filesystem;

constexpr uint16_t kMask = 0x37;

std::vector<std::string> Names(DirSearch& search, int found, DirEntry entry) {
  std::vector<std::string> names;
  for (int error = found; error == 0; error = search.Next(entry))
    names.push_back(entry.Name + " " + std::to_string(entry.Size));
  return names;
}

TEST(ListAhead, ATakenListingIsTheWalksOwnAndNothingElseIsHandedOver) {
  testkit::TempFolder t;
  t.Write("a/x.zip", "12345");
  t.Write("a/Y.ARJ", "1");
  t.MakeDir("a/sub");
  t.Write("b/z.zip", "zz");
  t.MakeDir("c");
  FolderRef start;
  ASSERT_EQ(host::OpenFolderByPath(t.Path().string(), start), 0);
  DirSearch subfolders;
  DirEntry entry;
  std::vector<DirEntry> listed;
  for (int e = subfolders.FirstIn(start, "*.*", kMask | kMustBeDirectory, entry); e == 0; e = subfolders.Next(entry))
    listed.push_back(entry);
  ASSERT_EQ(listed.size(), 3u);
  // Swapped for a link after it was listed: never opened through the link.
  fs::remove(t.Path() / "c");
  fs::create_directory_symlink(t.Path() / "a", t.Path() / "c");

  int error = 0;
  const FolderRef held = HoldFolder(start, error);
  ASSERT_TRUE(held);
  ListAhead ahead(4);
  for (const DirEntry& folder : listed) ahead.Ask(held, folder, "*.*", kMask);
  // One not begun yet is the walk's to list: here every one is begun.
  for (int i = 0; i < 5000 && ahead.Waiting() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(ahead.Waiting(), 0u);

  ListedFolder a;
  ASSERT_TRUE(ahead.Take(listed[0], a));
  DirSearch own, ownSubfolders;
  DirEntry first;
  FolderRef folderA;
  ASSERT_EQ(host::OpenFolderByPath((t.Path() / "a").string(), folderA), 0);
  const int found = own.FirstIn(folderA, "*.*", kMask, first, &ownSubfolders);
  EXPECT_EQ(Names(a.Files, a.Found, a.First), Names(own, found, first));
  DirEntry sub;
  ASSERT_EQ(a.Subfolders.Next(sub), 0);
  EXPECT_EQ(sub.Name, "sub");
  EXPECT_EQ(sub.HostPath, listed[0].HostPath + "/sub");
  EXPECT_FALSE(ahead.Take(listed[0], a)) << "taken once";

  ListedFolder c;
  EXPECT_FALSE(ahead.Take(listed[2], c)) << "a link where the folder was";
  // Given up with the folder they were listed in.
  ahead.Drop(listed[1].In);
  ListedFolder b;
  EXPECT_FALSE(ahead.Take(listed[1], b));
  ahead.Stop();
}

}  // namespace
}  // namespace dv
