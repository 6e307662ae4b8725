// The clock and the zone of the run. The zone's rule comes per year from
// GetTimeZoneInformationForYear and is kept: every member date of every
// archive is converted, and the host's look-up is slow.
#include <string>
#include <unordered_map>

#include "support/local_time.h"
#include "support/platform.h"
#include "support/win/host.h"

namespace dv {

namespace {

constexpr int64_t kUnixEpochIn100ns = 116444736000000000LL;  // 1601 to 1970
constexpr int64_t k100nsPerSecond = 10000000;

// Seconds are rounded down, also before 1970, where plain division would round towards zero: one
// tick before the epoch gives -((1 + 9999999) / 10000000) = -1, and exactly one second before it
// gives -1 too.
int64_t UnixFromFileTime(const FILETIME& t) {
  const int64_t ticks = static_cast<int64_t>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
  const int64_t since = ticks - kUnixEpochIn100ns;
  return since >= 0 ? since / k100nsPerSecond : -((-since + k100nsPerSecond - 1) / k100nsPerSecond);
}

FILETIME FileTimeFromUnix(int64_t seconds) {
  const uint64_t ticks = static_cast<uint64_t>(seconds * k100nsPerSecond + kUnixEpochIn100ns);
  FILETIME t;
  t.dwLowDateTime = static_cast<DWORD>(ticks);
  t.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return t;
}

// Gives the rule for one year, kept after the first look-up. The pointer stays good while other
// years are added, since an unordered_map does not move its elements.
const TIME_ZONE_INFORMATION* ZoneOfYear(WORD year) {
  static std::unordered_map<WORD, TIME_ZONE_INFORMATION> zones;
  static TIME_ZONE_INFORMATION current;
  static bool haveCurrent = false;
  const auto found = zones.find(year);
  if (found != zones.end()) return &found->second;
  TIME_ZONE_INFORMATION zone{};
  if (GetTimeZoneInformationForYear(year, nullptr, &zone)) return &(zones[year] = zone);
  // Where the host has no rule for that year, the zone's current settings stand in, fetched once;
  // null means that this failed too.
  if (!haveCurrent) {
    haveCurrent = GetTimeZoneInformation(&current) != TIME_ZONE_ID_INVALID;
    if (!haveCurrent) return nullptr;
  }
  return &current;
}

// Local time minus UTC in seconds at a UTC instant, so 3600 where clocks run one hour ahead. The
// rule is picked by the UTC year, and a failed step gives 0, which leaves the time as UTC.
int64_t OffsetAt(int64_t seconds) {
  const FILETIME utcTime = FileTimeFromUnix(seconds);
  SYSTEMTIME utc{}, local{};
  if (!FileTimeToSystemTime(&utcTime, &utc)) return 0;
  const TIME_ZONE_INFORMATION* zone = ZoneOfYear(utc.wYear);
  if (zone == nullptr) return 0;
  if (!SystemTimeToTzSpecificLocalTime(zone, &utc, &local)) return 0;
  FILETIME localTime{};
  if (!SystemTimeToFileTime(&local, &localTime)) return 0;
  return UnixFromFileTime(localTime) - seconds;
}

}  // namespace

PackedDateTime host::PackedFromHostTime(int64_t seconds) {
  PackedDateTime clamped = 0;
  if (PackedOutsideRange(seconds, clamped)) return clamped;
  // With the offset added, the UTC fields of this value read as the local wall clock, so no
  // further zone conversion may follow.
  const FILETIME local = FileTimeFromUnix(seconds + OffsetAt(seconds));
  SYSTEMTIME st{};
  if (!FileTimeToSystemTime(&local, &st)) return PackClamped(1979, 1, 1, 0, 0, 0);
  return PackClamped(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond);
}

PackedDateTime host::PackedFromFileTime(const FILETIME& time) {
  return PackedFromHostTime(UnixFromFileTime(time));
}

FILETIME host::FileTimeFromPacked(PackedDateTime when) {
  // The offset depends on the UTC instant still being sought, so OffsetAt is handed over as a
  // function instead of a number.
  return FileTimeFromUnix(UnixFromLocal(UnpackDateTime(when), OffsetAt));
}

int64_t UnixFromPacked(PackedDateTime when) { return UnixFromFileTime(host::FileTimeFromPacked(when)); }

std::string TimeZoneName() {
  const std::string tz = GetHostEnv("TZ");
  if (!tz.empty()) return tz;
  // The key name is the registry's, which does not change with the display language.
  DYNAMIC_TIME_ZONE_INFORMATION zone{};
  if (GetDynamicTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID) return "localtime";
  return host::Wtf8FromWide(std::wstring(zone.TimeZoneKeyName));
}

PackedDateTime PackedFromUnixTime(int64_t seconds) { return host::PackedFromHostTime(seconds); }

PackedDateTime CurrentDateTime() {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  return host::PackedFromFileTime(now);
}

}  // namespace dv
