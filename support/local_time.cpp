#include "support/local_time.h"

namespace dv {

int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Days from civil, counting years from March so the leap day comes last.
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

int64_t UnixFromLocal(const DateTimeParts& p, UtcOffsetAt offsetAt) {
  const int64_t wall = DaysFromCivil(p.Year, p.Month, p.Day) * 86400 + p.Hour * 3600 +
                       p.Min * 60 + p.Sec;
  // The offsets a day either side are the ones in force around any change.
  const int64_t before = offsetAt(wall - 86400);
  const int64_t after = offsetAt(wall + 86400);
  const int64_t early = wall - before, late = wall - after;
  // One offset either side, as on nearly every day: whichever case below
  // holds, the answer is the same.
  if (before == after) return early;
  const bool earlyShows = early + offsetAt(early) == wall;
  const bool lateShows = late + offsetAt(late) == wall;
  if (earlyShows && lateShows) return early < late ? early : late;
  if (earlyShows) return early;
  if (lateShows) return late;
  return early;  // the missing hour: the offset before the change
}

PackedDateTime PackClamped(int64_t year, unsigned month, unsigned day, unsigned hour,
                           unsigned minute, unsigned second) {
  DateTimeParts p;
  if (year < 1980) {
    p.Month = 1, p.Day = 1;
  } else if (year > 2107) {
    p.Year = 2107, p.Month = 12, p.Day = 31, p.Hour = 23, p.Min = 59, p.Sec = 58;
  } else {
    p.Year = static_cast<unsigned>(year), p.Month = month, p.Day = day;
    p.Hour = hour, p.Min = minute, p.Sec = second > 59 ? 58 : second;  // leap second
  }
  return PackDateTime(p);
}

bool PackedOutsideRange(int64_t unixTime, PackedDateTime& packed) {
  constexpr int64_t kEarly = 315532800 - 2 * 86400;   // two days before 1980
  constexpr int64_t kLate = 4354819200 + 2 * 86400;   // two days after 2107
  if (unixTime < kEarly) {
    packed = PackClamped(1979, 1, 1, 0, 0, 0);
  } else if (unixTime > kLate) {
    packed = PackClamped(2108, 1, 1, 0, 0, 0);
  } else {
    return false;
  }
  return true;
}

}  // namespace dv
