#include "support/local_time.h"

#include <gtest/gtest.h>

namespace dv {
namespace {

// A zone with a change at a fixed moment, either way, to test the choice in
// the doubled and the missing hour without the host's zone data.
constexpr int64_t kChange = 1711846800;  // 2024-03-31 01:00 UTC
int64_t SpringZone(int64_t t) { return t < kChange ? 3600 : 7200; }
int64_t AutumnZone(int64_t t) { return t < kChange ? 7200 : 3600; }

DateTimeParts At(unsigned y, unsigned mo, unsigned d, unsigned h, unsigned mi) {
  DateTimeParts p;
  p.Year = y, p.Month = mo, p.Day = d, p.Hour = h, p.Min = mi;
  return p;
}

TEST(LocalTime, DaysFromCivil) {
  EXPECT_EQ(DaysFromCivil(1970, 1, 1), 0);
  EXPECT_EQ(DaysFromCivil(1980, 1, 1), 3652);
  EXPECT_EQ(DaysFromCivil(2000, 3, 1), 11017);
  EXPECT_EQ(DaysFromCivil(2108, 1, 1) * 86400, 4354819200);
  EXPECT_EQ(DaysFromCivil(1969, 12, 31), -1);
}

TEST(LocalTime, ChoosesTheSameMomentAroundAChange) {
  // 2024-03-31: clocks jump from 02:00 to 03:00 local (UTC+1 -> UTC+2).
  EXPECT_EQ(UnixFromLocal(At(2024, 3, 31, 1, 30), SpringZone), kChange - 1800);
  EXPECT_EQ(UnixFromLocal(At(2024, 3, 31, 3, 30), SpringZone), kChange + 1800);
  // The missing 02:30 is taken with the offset before: 01:30 UTC (03:30 shown).
  EXPECT_EQ(UnixFromLocal(At(2024, 3, 31, 2, 30), SpringZone), kChange + 1800);
  // Going back, 02:30 local happens twice: the earlier one (summer time).
  EXPECT_EQ(UnixFromLocal(At(2024, 3, 31, 2, 30), AutumnZone), kChange - 1800);
  EXPECT_EQ(UnixFromLocal(At(2024, 3, 31, 3, 30), AutumnZone), kChange + 5400);
  EXPECT_EQ(UnixFromLocal(At(2024, 3, 31, 1, 30), AutumnZone), kChange - 5400);
}

TEST(LocalTime, PackClampedHoldsTheRange) {
  EXPECT_EQ(PackClamped(1979, 12, 31, 23, 59, 59), 0x00210000);
  EXPECT_EQ(PackClamped(2108, 1, 1, 0, 0, 0), PackClamped(2107, 12, 31, 23, 59, 58));
  EXPECT_EQ(UnpackDateTime(PackClamped(2107, 12, 31, 23, 59, 59)).Sec, 58u);
  EXPECT_EQ(UnpackDateTime(PackClamped(2016, 12, 31, 23, 59, 60)).Sec, 58u);  // leap second
  EXPECT_EQ(PackClamped(1980, 1, 1, 0, 0, 3), 0x00210001);  // seconds halved, rounded down
}

// Times the zone cannot bring into the packed range are clamped before any
// zone is asked; those it can are left to it.
TEST(LocalTime, PackedOutsideRangeLeavesTheZonesMargin) {
  PackedDateTime packed = 1;
  EXPECT_FALSE(PackedOutsideRange(315532800 - 86400, packed));   // a day before 1980: still the zone's
  EXPECT_FALSE(PackedOutsideRange(4354819200 + 86400, packed));
  EXPECT_EQ(packed, 1u);
  EXPECT_TRUE(PackedOutsideRange(-(int64_t{1} << 40), packed));
  EXPECT_EQ(packed, 0x00210000u);
  EXPECT_TRUE(PackedOutsideRange(int64_t{1} << 40, packed));
  EXPECT_EQ(packed, PackClamped(2107, 12, 31, 23, 59, 58));
}

}  // namespace
}  // namespace dv
