/*
 * Converts between packed date-time values and separate fields by shifts and masks, and judges a
 * value by unpacking it and testing its fields against the calendar.
 */
#include "support/packed_date.h"

namespace dv {

DateTimeParts UnpackDateTime(PackedDateTime value) {
  // Unsigned before shifting, so a negative value (2044 on) brings in no sign bits.
  const uint32_t v = static_cast<uint32_t>(value);
  const uint32_t date = v >> 16, time = v & 0xFFFF;
  DateTimeParts p;
  p.Year = 1980 + (date >> 9);
  p.Month = (date >> 5) & 0x0F;
  p.Day = date & 0x1F;
  p.Hour = time >> 11;
  p.Min = (time >> 5) & 0x3F;
  p.Sec = 2 * (time & 0x1F);
  return p;
}

PackedDateTime PackDateTime(const DateTimeParts& p) {
  // The masks keep a field out of its neighbours: year 2108 gives 128, masked to 0, which reads
  // back as 1980.
  const uint32_t date = ((p.Year - 1980) & 0x7F) << 9 | (p.Month & 0x0F) << 5 | (p.Day & 0x1F);
  const uint32_t time = (p.Hour & 0x1F) << 11 | (p.Min & 0x3F) << 5 | ((p.Sec / 2) & 0x1F);
  return static_cast<PackedDateTime>(date << 16 | time);
}

bool IsCalendarMoment(PackedDateTime value) {
  const DateTimeParts p = UnpackDateTime(value);
  // Tested before the month indexes kDays, since four bits also hold 0 and 13 to 15.
  if (p.Month < 1 || p.Month > 12 || p.Day < 1) return false;
  static const unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (p.Year % 4 == 0 && p.Year % 100 != 0) || p.Year % 400 == 0;
  const unsigned days = kDays[p.Month - 1] + (p.Month == 2 && leap ? 1 : 0);
  return p.Day <= days && p.Hour < 24 && p.Min < 60 && p.Sec < 60;
}

}  // namespace dv
