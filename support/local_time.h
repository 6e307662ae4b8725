#pragma once
#include <cstdint>

#include "support/packed_date.h"

// Local wall-clock time <-> Unix time, decided the same way on every run:
// the host only tells the zone's offset at a moment, the choice in the
// doubled and the missing hour is made here.
namespace dv {

// Seconds east of UTC that the zone of the run applies at a Unix time.
using UtcOffsetAt = int64_t (*)(int64_t unixTime);

// Days since 1 January 1970 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day);

// The Unix time at which the local clock shows `local` (a calendar moment).
// In the autumn hour that occurs twice the earlier moment (summer time) is
// taken; a time in the spring hour that does not exist gets the offset that
// applied before the change, so the clock then shows it one hour later.
int64_t UnixFromLocal(const DateTimeParts& local, UtcOffsetAt offsetAt);

// Packs local clock fields (seconds halved, rounded down); before 1980
// gives 1 January 1980 00:00:00, after 2107 the last moment of 2107.
PackedDateTime PackClamped(int64_t year, unsigned month, unsigned day, unsigned hour,
                           unsigned minute, unsigned second);

// Outside the packed range, with two days to spare for any zone, the zone no
// longer matters: true with the clamped value for such a Unix time, so that
// absurd times never reach the host's zone functions.
bool PackedOutsideRange(int64_t unixTime, PackedDateTime& packed);

}  // namespace dv
