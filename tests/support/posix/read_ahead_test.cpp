// What the read-ahead opens: only the files the walk will open itself, never
// through a link, never waiting on a FIFO, nothing in a small run, nothing
// when turned off, nothing while a question waits.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "support/platform.h"
#include "support/posix/host.h"
#include "testkit/files.h"

namespace dv {
namespace {

std::mutex seenMutex;
std::set<std::string> opened, fetched;

void Record(const char* name, bool regular) {
  std::lock_guard<std::mutex> lock(seenMutex);
  opened.insert(name);
  if (regular) fetched.insert(name);
}

class ReadAhead : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("DALVOREN_READAHEAD");
    host::ResetReadAhead();
    host::SetReadAheadObserver(Record);
    // The files of a test are in the host's cache; what the read-ahead
    // does is shown as if they were not.
    host::NoteSlowRead();
    std::lock_guard<std::mutex> lock(seenMutex);
    opened.clear();
    fetched.clear();
  }
  void TearDown() override {
    host::SetReadAheadObserver(nullptr);
    unsetenv("DALVOREN_READAHEAD");
    host::ResetReadAhead();
  }

  void Files(int count, const std::string& prefix = "A") {
    for (int i = 0; i < count; ++i) tree_.Write(prefix + std::to_string(100 + i) + ".ZIP", "PK\x05\x06 data");
  }
  // Walks the listing as the walk does, each file taking long enough for
  // the read-ahead to fetch what it asked for.
  void List() {
    DirSearch search;
    DirEntry entry;
    for (int e = search.FirstIn(tree_.Path().string(), "*.*", 0x37, entry); e == 0; e = search.Next(entry)) {
      host::WaitForReadAhead();
      host::NoteSlowRead();
    }
  }

  testkit::TempFolder tree_;
};

TEST_F(ReadAhead, OnlyWhatTheWalkWillOpen) {
  Files(40);
  tree_.Write("EMPTY.ZIP");
  tree_.Write(".HIDDEN.ZIP", "PK");
  tree_.MakeDir("FOLDER.ZIP");
  ASSERT_EQ(symlink((tree_.Path() / "A100.ZIP").c_str(), (tree_.Path() / "LINK.ZIP").c_str()), 0);
  ASSERT_EQ(mkfifo((tree_.Path() / "PIPE.ZIP").c_str(), 0644), 0);
  List();
  EXPECT_EQ(opened, fetched) << "everything opened was a regular file";
  EXPECT_EQ(fetched.size(), 39u) << "every file behind the first";
  for (const char* never : {"A100.ZIP", "EMPTY.ZIP", ".HIDDEN.ZIP", "FOLDER.ZIP", "LINK.ZIP", "PIPE.ZIP"})
    EXPECT_EQ(opened.count(never), 0u) << never;
}

size_t OpenDescriptors() {
  size_t n = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd"); it != std::filesystem::directory_iterator(); ++it)
    ++n;
  return n;
}

// A listing the walk leaves half way keeps no folder open behind it, and
// nothing more of it is read.
TEST_F(ReadAhead, ALeftListingHoldsNothingOpen) {
  Files(100);
  const size_t before = OpenDescriptors();
  {
    DirSearch search;
    DirEntry entry;
    ASSERT_EQ(search.FirstIn(tree_.Path().string(), "*.*", 0x37, entry), 0);
    host::WaitForReadAhead();
    EXPECT_GT(OpenDescriptors(), before) << "the folder is held while the walk is in it";
  }
  host::WaitForReadAhead();
  EXPECT_EQ(OpenDescriptors(), before);
  std::lock_guard<std::mutex> lock(seenMutex);
  EXPECT_LE(opened.size(), 64u) << "no more than the files asked for before the walk left";
}

// Entering a folder of a listing of folders reads ahead the first files of
// the next ones, as the walk would meet them: 8 folders ahead, 8 files each,
// only the files the walk will open there, no folder through a link, and
// nothing left open once the walk has left the listing.
TEST_F(ReadAhead, TheFirstFilesOfTheNextFolders) {
  Files(40);
  List();  // the run has listed enough files, and the cache seems cold
  for (int f = 0; f < 10; ++f) {
    const std::string dir = "D" + std::to_string(f);
    for (int i = 0; i < (f == 1 ? 12 : 3); ++i) tree_.Write(dir + "/" + dir + "_" + std::to_string(10 + i) + ".ZIP", "PK");
    tree_.Write(dir + "/" + dir + "_NOTE.TXT", "text");
    tree_.Write(dir + "/." + dir + ".ZIP", "PK");
    tree_.Write(dir + "/" + dir + "_EMPTY.ZIP");
    ASSERT_EQ(symlink((tree_.Path() / "A100.ZIP").c_str(), (tree_.Path() / dir / (dir + "_LINK.ZIP")).c_str()), 0);
  }
  tree_.Write(".D/DOT.ZIP", "PK");
  ASSERT_EQ(symlink((tree_.Path() / "D1").c_str(), (tree_.Path() / "D15").c_str()), 0);
  {
    std::lock_guard<std::mutex> lock(seenMutex);
    opened.clear();
    fetched.clear();
  }
  host::NoteSlowRead();  // and still seems so
  const size_t before = OpenDescriptors();
  {
    DirSearch folders;
    DirEntry entry;
    folders.ReadAheadFiles("*.ZIP");
    FolderRef root;
    ASSERT_EQ(host::OpenFolderByPath(tree_.Path().string(), root), 0);
    ASSERT_EQ(folders.FirstIn(root, "*.*", 0x37 | kMustBeDirectory, entry), 0);
    ASSERT_EQ(entry.Name, ".D");  // listed, and passed over by the walk
    ASSERT_EQ(folders.Next(entry), 0);
    ASSERT_EQ(entry.Name, "D0");
    host::WaitForReadAhead();
  }
  host::WaitForReadAhead();
  EXPECT_EQ(OpenDescriptors(), before);
  std::lock_guard<std::mutex> lock(seenMutex);
  EXPECT_EQ(opened, fetched);
  std::set<std::string> want;
  for (int f = 1; f <= 8; ++f)
    for (int i = 0; i < (f == 1 ? 8 : 3); ++i) want.insert("D" + std::to_string(f) + "_" + std::to_string(10 + i) + ".ZIP");
  EXPECT_EQ(fetched, want) << "not the folder entered, not the ninth behind it, nothing the walk would not open";
}

// A listed file swapped for a link or a FIFO before the read-ahead comes to
// it: the link is not followed, the FIFO does not make it wait and is not
// read from.
TEST_F(ReadAhead, SwappedEntriesAreRefusedWithoutWaiting) {
  Files(40);
  const std::string dir = tree_.Path().string();
  auto list = std::make_shared<host::ReadAheadList>();
  list->DirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(list->DirFd, 0);
  ASSERT_EQ(mkfifo((dir + "/PIPE.ZIP").c_str(), 0644), 0);
  ASSERT_EQ(symlink((dir + "/A101.ZIP").c_str(), (dir + "/LINK.ZIP").c_str()), 0);
  ASSERT_EQ(symlink((dir + "/PIPE.ZIP").c_str(), (dir + "/LINKPIPE.ZIP").c_str()), 0);
  for (const char* name : {"A100.ZIP", "PIPE.ZIP", "LINK.ZIP", "LINKPIPE.ZIP"}) list->Add(name, 100);
  for (int i = 1; i < 40; ++i) list->Add(("A" + std::to_string(100 + i) + ".ZIP").c_str(), 100);
  host::ReadAheadReached(list, 0);
  host::WaitForReadAhead();
  host::NoteSlowRead();
  host::ReadAheadReached(list, 1);
  host::WaitForReadAhead();
  EXPECT_EQ(opened.count("LINK.ZIP") + opened.count("LINKPIPE.ZIP"), 0u) << "a link is never opened";
  EXPECT_EQ(opened.count("PIPE.ZIP"), 1u);
  EXPECT_EQ(fetched.count("PIPE.ZIP"), 0u);
  EXPECT_EQ(fetched.count("A101.ZIP"), 1u);
}

TEST_F(ReadAhead, RestsWhileTheCacheHoldsTheFiles) {
  Files(100);
  DirSearch search;
  DirEntry entry;
  ASSERT_EQ(search.FirstIn(tree_.Path().string(), "*.*", 0x37, entry), 0);
  host::WaitForReadAhead();
  for (int i = 0; i < 40; ++i) ASSERT_EQ(search.Next(entry), 0);
  host::WaitForReadAhead();
  std::set<std::string> seen;
  {
    std::lock_guard<std::mutex> lock(seenMutex);
    seen = opened;
    opened.clear();
  }
  EXPECT_GE(seen.size(), 32u);
  EXPECT_LT(seen.size(), 99u) << "resting once 32 files in a row were in the cache";
  ASSERT_EQ(search.Next(entry), 0);
  host::WaitForReadAhead();
  EXPECT_TRUE(opened.empty()) << "still resting";
  host::NoteSlowRead();  // a read of the walk had to wait
  ASSERT_EQ(search.Next(entry), 0);
  host::WaitForReadAhead();
  EXPECT_FALSE(opened.empty()) << "awake again";
}

TEST_F(ReadAhead, NoneInASmallRunWhenOffOrWhileAQuestionWaits) {
  Files(10);
  List();
  EXPECT_TRUE(opened.empty()) << "a few files";

  Files(40, "B");
  setenv("DALVOREN_READAHEAD", "0", 1);
  host::ResetReadAhead();
  host::NoteSlowRead();
  List();
  EXPECT_TRUE(opened.empty()) << "turned off";

  unsetenv("DALVOREN_READAHEAD");
  host::ResetReadAhead();
  host::NoteSlowRead();
  host::PauseReadAhead(true);
  {
    DirSearch search;
    DirEntry entry;
    ASSERT_EQ(search.FirstIn(tree_.Path().string(), "*.*", 0x37, entry), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    {
      std::lock_guard<std::mutex> lock(seenMutex);
      EXPECT_TRUE(opened.empty()) << "while a question waits";
    }
    host::PauseReadAhead(false);
    host::WaitForReadAhead();
  }
  EXPECT_FALSE(fetched.empty()) << "once the answer is in";
}

}  // namespace
}  // namespace dv
