// The clock and the zone of the run: host seconds <-> local packed values.
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "support/local_time.h"
#include "support/platform.h"
#include "support/posix/host.h"

namespace dv {

namespace {

int64_t OffsetAt(int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return 0;
  return tm.tm_gmtoff;
}

}  // namespace

PackedDateTime host::PackedFromHostTime(int64_t seconds) {
  PackedDateTime clamped = 0;
  if (PackedOutsideRange(seconds, clamped)) return clamped;
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return PackClamped(1979, 1, 1, 0, 0, 0);
  return PackClamped(tm.tm_year + 1900, static_cast<unsigned>(tm.tm_mon + 1),
                     static_cast<unsigned>(tm.tm_mday), static_cast<unsigned>(tm.tm_hour),
                     static_cast<unsigned>(tm.tm_min), static_cast<unsigned>(tm.tm_sec));
}

int64_t host::HostTimeFromPacked(PackedDateTime when) {
  // A journalled run asks for the time a re-date is about to set, and the
  // re-date then sets it: the last answer is kept, for the zone it was
  // found in, as each conversion asks the zone four times.
  thread_local PackedDateTime lastWhen = 0;
  thread_local int64_t lastTime = 0;
  thread_local bool lastHadZone = false;
  thread_local std::string lastZone;
  const char* tz = std::getenv("TZ");
  if (when != 0 && when == lastWhen && (tz != nullptr) == lastHadZone && (tz == nullptr || lastZone == tz))
    return lastTime;
  lastTime = UnixFromLocal(UnpackDateTime(when), OffsetAt);
  lastWhen = when;
  lastHadZone = tz != nullptr;
  lastZone = tz != nullptr ? tz : "";
  return lastTime;
}

PackedDateTime PackedFromUnixTime(int64_t seconds) { return host::PackedFromHostTime(seconds); }

int64_t UnixFromPacked(PackedDateTime when) { return host::HostTimeFromPacked(when); }

std::string TimeZoneName() {
  if (const char* tz = std::getenv("TZ")) return tz;
  // The host's own zone: the name /etc/localtime leads to in the tz database.
  char target[4096];
  const ssize_t n = readlink("/etc/localtime", target, sizeof target - 1);
  if (n > 0) {
    const std::string path(target, static_cast<size_t>(n));
    const size_t at = path.find("zoneinfo/");
    if (at != std::string::npos) return path.substr(at + 9);
  }
  return "localtime";
}

PackedDateTime CurrentDateTime() { return host::PackedFromHostTime(std::time(nullptr)); }

}  // namespace dv
