/*
 * Checks how packed local dates become file times and come back, using real files in temporary
 * folders. Each test fixes the time zone first, because both directions go through local time.
 * Dates set with SetLastWrite are checked with stat as Unix seconds, and the daylight saving test
 * also compares them with what DirSearch lists and PackedFromUnixTime computes.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "testkit/dates.h"

#include "support/platform.h"
#include "support/text.h"
#include "testkit/files.h"

namespace dv {
namespace {

using testkit::ScopedZone;
using testkit::TempFolder;

using testkit::Packed;

// A failed stat is recorded as a test failure and the zeroed struct is returned, so the caller's
// comparisons still run.
struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0);
  return st;
}

const char* Berlin() {
  // The rule itself where the zone data is missing.
  struct stat st {};
  // In the POSIX rule the sign counts west of Greenwich, so CET-1 is UTC+1. Summer time runs from
  // the last Sunday of March at 02:00 to the last Sunday of October at 03:00.
  return stat("/usr/share/zoneinfo/Europe/Berlin", &st) == 0 ? "Europe/Berlin"
                                                             : "CET-1CEST,M3.5.0,M10.5.0/3";
}

TEST(FileDates, SetLastWriteAroundDaylightSavingChanges) {
  ScopedZone tz(Berlin());
  TempFolder t;
  const std::string path = t.Write("a.zip", "x").string();
  // The first entry sets a known access time and the second leaves the modification time alone, so
  // the loop can tell whether SetLastWrite disturbs the former.
  const timespec atime[2] = {{1000000000, 0}, {0, UTIME_OMIT}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), atime, 0), 0);
  int error = 0;
  auto f = OpenByteFile(path, OpenMode::ReadWrite, error);
  ASSERT_TRUE(f);
  // A seenAs of 0 means the date reads back as it was set. The missing 02:30 is taken at UTC+1,
  // giving 01:30 UTC, which the clock shows as 03:30 at UTC+2.
  struct Case { PackedDateTime local; int64_t utc; PackedDateTime seenAs; } cases[] = {
      {Packed(2024, 1, 15, 12, 0, 10), 1705316410, 0},         // winter, UTC+1
      {Packed(2024, 7, 15, 12, 0), 1721037600, 0},             // summer, UTC+2
      {Packed(2024, 3, 31, 1, 59, 58), 1711846798, 0},         // just before the jump
      {Packed(2024, 3, 31, 3, 0), 1711846800, 0},              // just after it
      {Packed(2024, 3, 31, 2, 30), 1711848600, Packed(2024, 3, 31, 3, 30)},  // missing hour
      {Packed(2024, 10, 27, 2, 30), 1729989000, 0},            // doubled: the summer one
      {Packed(2024, 10, 27, 3, 0), 1729994400, 0},             // after the change, UTC+1
      {Packed(1980, 1, 1, 0, 0, 2), 315529202, 0},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(f->SetLastWrite(c.local), 0);
    const struct stat st = StatOf(path);
    EXPECT_EQ(st.st_mtime, c.utc) << FormatDateTime(c.local);
    EXPECT_EQ(st.st_mtim.tv_nsec, 0);
    EXPECT_EQ(st.st_atime, 1000000000) << "access time kept";
    // The search reports it back as set (or as the clock then shows it).
    DirSearch s;
    DirEntry e;
    ASSERT_EQ(s.FirstIn(t.Path().string(), "a.zip", 0x37, e), 0);
    EXPECT_EQ(e.Time, c.seenAs ? c.seenAs : c.local) << FormatDateTime(c.local);
    EXPECT_EQ(PackedFromUnixTime(c.utc), e.Time);
  }
}

TEST(FileDates, NonCalendarValuesAreRefusedAndTheDateKept) {
  ScopedZone tz("UTC");
  TempFolder t;
  const std::string path = t.Write("a.zip", "x").string();
  int error = 0;
  auto f = OpenByteFile(path, OpenMode::ReadWrite, error);
  ASSERT_TRUE(f);
  ASSERT_EQ(f->SetLastWrite(Packed(2001, 3, 1, 12, 30)), 0);
  const time_t before = StatOf(path).st_mtime;
  // Month 15 and hour 31 are the largest values their four and five bits hold. 0 has month and day
  // 0, and -1 has every bit set.
  const PackedDateTime bad[] = {
      Packed(2001, 0, 1, 0, 0), Packed(2001, 13, 1, 0, 0), Packed(2001, 15, 1, 0, 0),
      Packed(2001, 1, 0, 0, 0), Packed(2001, 2, 29, 0, 0), Packed(2001, 4, 31, 0, 0),
      Packed(2001, 1, 1, 24, 0), Packed(2001, 1, 1, 31, 0), Packed(2001, 1, 1, 0, 60),
      Packed(2001, 1, 1, 0, 0, 60), 0, -1,
  };
  for (const PackedDateTime v : bad) {
    EXPECT_EQ(f->SetLastWrite(v), kErrNotCalendar) << FormatDateTime(v);
    EXPECT_EQ(StatOf(path).st_mtime, before) << FormatDateTime(v);
  }
  EXPECT_EQ(f->SetLastWrite(Packed(2000, 2, 29, 23, 59, 58)), 0);  // a leap day is one
  EXPECT_EQ(f->TakeError(), 0);  // a refused date leaves nothing pending
}

TEST(FileDates, UnixTimesAsLocalPackedValues) {
  ScopedZone tz(Berlin());
  // The upper half, 0x0021, is year 0 since 1980, month 1, day 1. The lower half counts seconds in
  // twos, so 00:00:03 gives 1. Earlier moments are held at this first value.
  EXPECT_EQ(PackedFromUnixTime(0), 0x00210000);
  EXPECT_EQ(PackedFromUnixTime(315529199), 0x00210000);           // 1979-12-31 23:59:59 local
  EXPECT_EQ(PackedFromUnixTime(315529200), 0x00210000);           // 1980-01-01 00:00 local
  EXPECT_EQ(PackedFromUnixTime(315529203), 0x00210001);
  EXPECT_EQ(PackedFromUnixTime(-5000000000LL), 0x00210000);
  // Seven bits of year end at 1980 + 127 = 2107; later times are held at its last even second.
  const PackedDateTime last = Packed(2107, 12, 31, 23, 59, 58);
  EXPECT_EQ(PackedFromUnixTime(4354819200LL), last);              // 2108 in UTC, local too
  EXPECT_EQ(PackedFromUnixTime(INT64_MAX), last);
  EXPECT_EQ(PackedFromUnixTime(1729989000), Packed(2024, 10, 27, 2, 30));
  EXPECT_EQ(PackedFromUnixTime(1729992600), Packed(2024, 10, 27, 2, 30));  // the second 02:30
}

// The read-only bit is the owner's write permission, and re-dating needs
// none: the date is set through the read descriptor and every mode stays.
TEST(FileAttributes, ReadOnlyBitShownAndNoModeChangedByReDating) {
  ScopedZone tz("UTC");
  TempFolder t;
  for (const mode_t original : {mode_t{0640}, mode_t{0444}, mode_t{0755}, mode_t{0400}, mode_t{04555}}) {
    const std::string name = "f" + std::to_string(original);
    const std::string path = t.Write(name, "bytes").string();
    ASSERT_EQ(chmod(path.c_str(), original), 0);
    DirSearch s;
    DirEntry e;
    ASSERT_EQ(s.FirstIn(t.Path().string(), name, 0x37, e), 0);
    EXPECT_EQ(e.Attr & kAttrReadOnly, (original & S_IWUSR) == 0 ? kAttrReadOnly : 0) << name;
    int error = -1;
    std::unique_ptr<ByteFile> file = OpenListedFile(e, error);
    ASSERT_TRUE(file) << error;
    EXPECT_EQ(file->SetLastWrite(Packed(2020, 2, 3, 4, 5, 6)), 0) << name;
    file->Close();
    // The mask drops the file type but keeps the set-user-ID bit of 04555 in the comparison.
    EXPECT_EQ(StatOf(path).st_mode & 07777, original) << name;
    EXPECT_EQ(StatOf(path).st_mtime, 1580702706) << name;
  }
}

}  // namespace
}  // namespace dv
