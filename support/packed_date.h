#pragma once
#include <cstdint>

namespace dv {

// Date in the high 16 bits (year-1980 << 9 | month << 5 | day), time in the
// low 16 bits (hour << 11 | minute << 5 | seconds / 2). Compared as signed
// values, so a larger value is a later moment and years from 2044 on are
// negative.
using PackedDateTime = int32_t;

struct DateTimeParts {
  unsigned Year = 1980, Month = 0, Day = 0, Hour = 0, Min = 0, Sec = 0;
};

// No range is checked in either direction: out-of-calendar fields survive.
DateTimeParts UnpackDateTime(PackedDateTime value);
PackedDateTime PackDateTime(const DateTimeParts& parts);

// True when the fields name a moment of the calendar (month 1-12, a day the
// month has, hour below 24, minute and second below 60).
bool IsCalendarMoment(PackedDateTime value);

}  // namespace dv
