// Dates and attributes on Windows: the date set through the listed file's
// handle round-trips with the access time kept, and a read-only file is
// re-dated without its attribute changed.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "support/platform.h"
#include "support/text.h"
#include "testkit/dates.h"
#include "testkit/files.h"

namespace dv {
namespace {

using testkit::Packed;

int64_t UnixOf(const FILETIME& t) {
  const uint64_t ticks = (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  return static_cast<int64_t>(ticks / 10000000) - 11644473600LL;
}

FILETIME FileTimeOfUnix(int64_t seconds) {
  const uint64_t ticks = static_cast<uint64_t>(seconds + 11644473600LL) * 10000000;
  FILETIME t;
  t.dwLowDateTime = static_cast<DWORD>(ticks);
  t.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return t;
}

WIN32_FILE_ATTRIBUTE_DATA InfoOf(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  EXPECT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data));
  return data;
}

DirEntry Listed(const testkit::TempFolder& t, const std::string& name) {
  DirSearch s;
  DirEntry e;
  EXPECT_EQ(s.FirstIn(t.Path().u8string(), name, kAttrHidden | kAttrSystem, e), 0) << name;
  return e;
}

// Registered to run in Berlin: summer time on both sides of a change.
TEST(WinFileDatesInBerlin, SetThroughTheListedHandleWithTheAccessTimeKept) {
  testkit::TempFolder t;
  const std::wstring path = t.Write("a.zip", "x").wstring();
  {
    const HANDLE h = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                 nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const FILETIME access = FileTimeOfUnix(1000000000);
    ASSERT_TRUE(SetFileTime(h, nullptr, &access, nullptr));
    CloseHandle(h);
  }
  ASSERT_EQ(UnixOf(InfoOf(path).ftLastAccessTime), 1000000000);
  const struct {
    PackedDateTime local;
    int64_t utc;
  } cases[] = {
      {Packed(2024, 1, 15, 12, 0, 10), 1705316410},  // winter, UTC+1
      {Packed(2024, 7, 15, 12, 0), 1721037600},      // summer, UTC+2
      {Packed(2024, 3, 31, 3, 0), 1711846800},       // just after the jump
      {Packed(2024, 10, 27, 2, 30), 1729989000},     // doubled: the summer one
      {Packed(1980, 1, 1, 0, 0, 2), 315529202},
  };
  for (const auto& c : cases) {
    int error = 0;
    auto f = OpenListedFile(Listed(t, "a.zip"), error);
    ASSERT_TRUE(f) << error;
    ASSERT_EQ(f->SetLastWrite(c.local), 0) << FormatDateTime(c.local);
    f->Close();
    const WIN32_FILE_ATTRIBUTE_DATA data = InfoOf(path);
    EXPECT_EQ(UnixOf(data.ftLastWriteTime), c.utc) << FormatDateTime(c.local);
    EXPECT_EQ(UnixOf(data.ftLastAccessTime), 1000000000) << "access time kept";
    EXPECT_EQ(Listed(t, "a.zip").Time, c.local) << "the search reports it back";
  }
  int error = 0;
  auto f = OpenListedFile(Listed(t, "a.zip"), error);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->SetLastWrite(Packed(2023, 2, 31, 10, 0)), kErrNotCalendar);
}

// The host lets a handle with the right to write attributes set the times
// of a read-only file; the layer relies on it and touches no attribute. The
// first check says whether this host does (it does under wine and on NTFS).
TEST(WinFileAttributes, ReadOnlyFileReDatedWithItsAttributesKept) {
  testkit::TempFolder t;
  const std::wstring probe = t.Write("probe", "x").wstring();
  ASSERT_TRUE(SetFileAttributesW(probe.c_str(), FILE_ATTRIBUTE_READONLY));
  const HANDLE h = CreateFileW(probe.c_str(), GENERIC_READ | FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  const FILETIME when = FileTimeOfUnix(1580702706);
  EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &when)) << "this host refuses the times of a read-only file";
  CloseHandle(h);
  SetFileAttributesW(probe.c_str(), FILE_ATTRIBUTE_NORMAL);

  const DWORD kinds[] = {FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN,
                         FILE_ATTRIBUTE_ARCHIVE, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM};
  int n = 0;
  for (const DWORD original : kinds) {
    const std::string name = "f" + std::to_string(n++);
    const std::wstring path = t.Write(name, "bytes").wstring();
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), original));
    const DWORD before = InfoOf(path).dwFileAttributes;  // some hosts add the archive bit
    const DirEntry e = Listed(t, name);
    EXPECT_EQ(e.Attr & kAttrReadOnly, (original & FILE_ATTRIBUTE_READONLY) ? kAttrReadOnly : 0) << name;
    int error = 0;
    auto file = OpenListedFile(e, error);
    ASSERT_TRUE(file) << error;
    EXPECT_EQ(file->SetLastWrite(Packed(2020, 2, 3, 4, 5, 6)), 0) << name;
    file->Close();
    const WIN32_FILE_ATTRIBUTE_DATA data = InfoOf(path);
    EXPECT_EQ(data.dwFileAttributes, before) << name;
    EXPECT_EQ(UnixOf(data.ftLastWriteTime), 1580702706) << name;
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

}  // namespace
}  // namespace dv
