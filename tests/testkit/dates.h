#pragma once
// The dates tests write: a packed date (the form scanners return and the
// file dates take) and Unix seconds, each from its calendar fields.
#include <cstdint>

#include "support/packed_date.h"

namespace dv::testkit {

// A packed local date and time from its fields (no range check, so odd
// values can be written too).
PackedDateTime Packed(unsigned year, unsigned month, unsigned day, unsigned hour = 0,
                      unsigned minute = 0, unsigned second = 0);

// Seconds since 1970-01-01 00:00:00 UTC of a UTC date and time.
int64_t UnixTime(int64_t year, unsigned month, unsigned day, unsigned hour = 0, unsigned minute = 0,
                 unsigned second = 0);

}  // namespace dv::testkit
