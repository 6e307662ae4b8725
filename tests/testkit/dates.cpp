/*
 * Turns calendar fields into the two date forms the tests use. UnixTime adds the time of day to
 * whole days of 86400 seconds, so 1970-01-02 01:00:00 gives 90000.
 */
#include "testkit/dates.h"

#include "support/local_time.h"

namespace dv::testkit {

PackedDateTime Packed(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                      unsigned second) {
  DateTimeParts p;
  p.Year = year;
  p.Month = month;
  p.Day = day;
  p.Hour = hour;
  p.Min = minute;
  p.Sec = second;
  return PackDateTime(p);
}

int64_t UnixTime(int64_t year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                 unsigned second) {
  return DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

}  // namespace dv::testkit
