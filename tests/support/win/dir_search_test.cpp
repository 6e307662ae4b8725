// The Windows directory search and folder trail: listing order, the masks
// for hidden and system entries, links never delivered, and a folder or
// file swapped after the listing refused.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/platform.h"
#include "testkit/files.h"

namespace dv {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Names(DirSearch& search, const std::string& dir, const std::string& pattern,
                               uint16_t mask) {
  std::vector<std::string> names;
  DirEntry e;
  for (int error = search.FirstIn(dir, pattern, mask, e); error == 0; error = search.Next(e))
    names.push_back(e.Name + ((e.Attr & kAttrDirectory) ? "\\" : ""));
  return names;
}

void SetAttributes(const fs::path& p, DWORD attributes) {
  ASSERT_TRUE(SetFileAttributesW(p.wstring().c_str(), attributes)) << p.string();
}

TEST(WinDirSearch, SortedByUpperCasedNameAndMasked) {
  testkit::TempFolder tree;
  for (const char* name : {"b.zip", "A.zip", "\xC3\xA4rger.zip", "c.txt", "hidden.zip", "system.zip"})
    tree.Write(name, "x");
  tree.MakeDir("Sub");
  SetAttributes(tree.Path() / "hidden.zip", FILE_ATTRIBUTE_HIDDEN);
  SetAttributes(tree.Path() / "system.zip", FILE_ATTRIBUTE_SYSTEM);
  const std::string dir = tree.Path().u8string();
  DirSearch search;
  // 850 upper case: 'Ä' (0x8E) sorts after the ASCII letters.
  EXPECT_EQ(Names(search, dir, "*.ZIP", 0), (std::vector<std::string>{"A.zip", "b.zip", "\x84rger.zip"}));
  EXPECT_EQ(Names(search, dir, "*.*", kAttrHidden | kAttrSystem | kAttrDirectory),
            (std::vector<std::string>{"A.zip", "b.zip", "c.txt", "hidden.zip", "Sub\\", "system.zip",
                                      "\x84rger.zip"}));
  EXPECT_EQ(Names(search, dir, "*.*", kAttrDirectory | kMustBeDirectory), (std::vector<std::string>{"Sub\\"}));
  // One named entry is found whatever its case, with its own name.
  EXPECT_EQ(Names(search, dir, "B.ZIP", 0), (std::vector<std::string>{"b.zip"}));
  DirEntry e;
  EXPECT_EQ(search.FirstIn(dir, "none.zip", 0, e), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(search.Listed());
  EXPECT_TRUE(IsMissing(search.FirstIn(dir + "\\gone", "*.*", 0, e)));
  EXPECT_FALSE(search.Listed());
}

TEST(WinDirSearch, EntryCarriesSizeDateAttributesAndIdentity) {
  testkit::TempFolder tree;
  const fs::path file = tree.Write("Data.ZIP", std::string(1234, 'x'));
  SetAttributes(file, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
  DirSearch search;
  DirEntry e;
  ASSERT_EQ(search.FirstIn(tree.Path().u8string(), "*.*", 0, e), 0);
  EXPECT_EQ(e.Name, "Data.ZIP");
  EXPECT_EQ(e.HostName, "Data.ZIP");
  EXPECT_EQ(e.Size, 1234);
  EXPECT_EQ(e.Attr, kAttrReadOnly | kAttrArchive);
  EXPECT_TRUE(e.Id.Known());
  EXPECT_TRUE(fs::equivalent(fs::u8path(e.HostPath), file));
  int error = 0;
  auto opened = OpenListedFile(e, error);
  ASSERT_NE(opened, nullptr) << error;
  EXPECT_EQ(opened->Size(), 1234);
  SetAttributes(file, FILE_ATTRIBUTE_NORMAL);
}

// What stands under a listed name after the listing is not what was listed:
// it is refused, as a folder put in a listed folder's place is not entered.
TEST(WinDirSearch, FileOrFolderSwappedAfterTheListingIsRefused) {
  testkit::TempFolder tree;
  tree.Write("a.zip", "first");
  tree.MakeDir("sub");
  DirSearch search;
  std::vector<DirEntry> listed;
  DirEntry e;
  for (int error = search.FirstIn(tree.Path().u8string(), "*.*", kAttrDirectory, e); error == 0;
       error = search.Next(e))
    listed.push_back(e);
  ASSERT_EQ(listed.size(), 2u);
  const FolderRef folder = search.Searched();
  // Moved aside, not removed: the new ones cannot get the old numbers.
  fs::rename(tree.Path() / "a.zip", tree.Path() / "old.zip");
  tree.Write("a.zip", "second");
  fs::rename(tree.Path() / "sub", tree.Path() / "old");
  tree.MakeDir("sub");

  int error = 0;
  EXPECT_EQ(OpenListedFile(listed[0], error), nullptr);
  EXPECT_EQ(error, ERROR_FILE_INVALID);
  FolderTrail trail;
  trail.Start(folder);
  EXPECT_EQ(trail.Enter(listed[1]), ERROR_FILE_INVALID);
  EXPECT_EQ(trail.Current(), folder) << "still in the folder above";
}

// Links and junctions are never delivered by a wildcard search, so a loop
// cannot form; where the host makes none, there is nothing to show.
TEST(WinDirSearch, LinksAndJunctionsAreNotDelivered) {
  testkit::TempFolder tree;
  tree.Write("real/in.zip", "x");
  std::error_code ec;
  fs::create_directory_symlink(tree.Path() / "real", tree.Path() / "link", ec);
  if (ec) GTEST_SKIP() << "no links to folders here: " << ec.message();
  DirSearch search;
  EXPECT_EQ(Names(search, tree.Path().u8string(), "*.*", kAttrDirectory), (std::vector<std::string>{"real\\"}));
}

// Windows takes names that UTF-16 holds but Unicode cannot say (an
// unpaired surrogate). 850 shows two such names alike; each entry's host
// name still leads back to its own file, and a folder so named is entered.
// Wine keeps names as UTF-8 and refuses these (error 2): there the text
// round trip alone shows it.
TEST(WinDirSearch, NamesWithUnpairedSurrogatesAreFoundAgain) {
  testkit::TempFolder tree;
  const std::wstring base = L"\\\\?\\" + fs::absolute(tree.Path()).wstring() + L"\\";
  const std::wstring folder = L"d\xD800";
  if (!CreateDirectoryW((base + folder).c_str(), nullptr))
    GTEST_SKIP() << "this host makes no such names: error " << GetLastError();
  for (const wchar_t* name : {L"x\xDC00.zip", L"x\xDC01.zip"}) {
    const HANDLE h =
        CreateFileW((base + folder + L"\\" + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    DWORD written = 0;
    WriteFile(h, "abc", name[1] == 0xDC00 ? 1 : 3, &written, nullptr);
    CloseHandle(h);
  }
  DirSearch search;
  DirEntry e;
  ASSERT_EQ(search.FirstIn(tree.Path().u8string(), "*.*", kAttrDirectory | kMustBeDirectory, e), 0);
  EXPECT_EQ(e.Name, "d?");
  FolderTrail trail;
  trail.Start(search.Searched());
  ASSERT_EQ(trail.Enter(e), 0);
  std::vector<int64_t> sizes;
  for (int error = search.FirstIn(trail.Current(), "*.ZIP", 0, e); error == 0; error = search.Next(e)) {
    EXPECT_EQ(e.Name, "x?.zip");
    int openError = 0;
    const auto file = OpenListedFile(e, openError);
    ASSERT_TRUE(file) << openError;
    sizes.push_back(file->Size());
  }
  EXPECT_EQ(sizes, (std::vector<int64_t>{1, 3})) << "each name its own file, in host-name order";
}

// A trail holds every level open, so a deep tree beyond the old path limit
// is entered and left level by level.
TEST(WinFolderTrail, DeepTreeBeyondThePathLimit) {
  testkit::TempFolder tree;
  constexpr int kDepth = 120;  // names of 9 characters: far beyond 260
  std::wstring path = L"\\\\?\\" + fs::absolute(tree.Path()).wstring();
  for (int level = 0; level < kDepth; ++level) {
    path += L"\\level-abc";
    ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr)) << level;
  }
  DirSearch search;
  DirEntry e;
  ASSERT_EQ(search.FirstIn(tree.Path().u8string(), "*.*", kAttrDirectory | kMustBeDirectory, e), 0);
  const FolderRef start = search.Searched();
  FolderTrail trail;
  trail.Start(start);
  for (int level = 0; level < kDepth; ++level) {
    ASSERT_EQ(trail.Enter(e), 0) << level;
    const int error = search.FirstIn(trail.Current(), "*.*", kAttrDirectory | kMustBeDirectory, e);
    ASSERT_EQ(error == 0, level + 1 < kDepth) << level;
  }
  EXPECT_GT(e.HostPath.size(), 260u);
  for (int level = 0; level < kDepth; ++level) EXPECT_EQ(trail.Leave(), 0);
  EXPECT_EQ(trail.Current(), start) << "back at the start";
  search.End();
  e = DirEntry();  // its folder too
  // Removed from the bottom up: the runtime's removal stops at the old limit.
  for (int level = 0; level < kDepth; ++level) {
    EXPECT_TRUE(RemoveDirectoryW(path.c_str())) << level;
    path.resize(path.find_last_of(L'\\'));
  }
}

}  // namespace
}  // namespace dv
