#include "formats/zip_extra_field.h"

#include "formats/little_endian.h"
#include "support/crc32.h"

namespace dv {

namespace {

constexpr size_t kSubfieldHead = 4;  // id, size
constexpr uint16_t kIdNtfs = 0x000A;
constexpr uint16_t kIdTimestamp = 0x5455;
constexpr uint16_t kIdUnicodePath = 0x7075;

constexpr uint8_t kTimestampModified = 0x01;
constexpr size_t kTimestampSize = 5;  // flags and the modification time

constexpr size_t kNtfsReserved = 4;
constexpr uint16_t kNtfsTimesTag = 1;
constexpr size_t kNtfsTimesSize = 24;  // modified, accessed, created
constexpr uint64_t kTicksPerSecond = 10000000;  // FILETIME counts 100 ns
constexpr int64_t kSeconds1601To1970 = 11644473600;

constexpr uint8_t kUnicodePathVersion = 1;
constexpr size_t kUnicodePathHead = 5;  // version, CRC-32 of the stored name

// The central header's timestamp holds the modification time alone, whatever
// else its flags announce for the local header.
bool ReadTimestamp(const uint8_t* data, size_t size, int64_t& unixTime) {
  if (size < kTimestampSize || !(data[0] & kTimestampModified)) return false;
  unixTime = Long(data + 1);
  return true;
}

bool ReadNtfs(const uint8_t* data, size_t size, int64_t& unixTime) {
  size_t at = kNtfsReserved;
  while (at <= size && size - at >= kSubfieldHead) {
    const uint16_t tag = Word(data + at);
    const size_t tagSize = Word(data + at + 2);
    at += kSubfieldHead;
    if (tagSize > size - at) return false;
    if (tag == kNtfsTimesTag) {
      if (tagSize < kNtfsTimesSize) return false;
      const uint64_t ticks = Long(data + at) | static_cast<uint64_t>(Long(data + at + 4)) << 32;
      if (ticks == 0) return false;  // Windows' mark for a time not set
      unixTime = static_cast<int64_t>(ticks / kTicksPerSecond) - kSeconds1601To1970;
      return true;
    }
    at += tagSize;
  }
  return false;
}

}  // namespace

ZipExtras ReadZipExtras(const uint8_t* extra, size_t size, const uint8_t* name, size_t nameSize) {
  ZipExtras found;
  bool haveTimestamp = false, haveNtfs = false;
  int64_t timestamp = 0, ntfs = 0;
  size_t at = 0;
  while (size - at >= kSubfieldHead) {
    const uint16_t id = Word(extra + at);
    const size_t dataSize = Word(extra + at + 2);
    const uint8_t* data = extra + at + kSubfieldHead;
    if (dataSize > size - at - kSubfieldHead) break;  // cut, or a size that lies
    if (id == kIdTimestamp && !haveTimestamp) {
      haveTimestamp = ReadTimestamp(data, dataSize, timestamp);
    } else if (id == kIdNtfs && !haveNtfs) {
      haveNtfs = ReadNtfs(data, dataSize, ntfs);
    } else if (id == kIdUnicodePath && found.UnicodeName == nullptr && dataSize > kUnicodePathHead &&
               data[0] == kUnicodePathVersion && Long(data + 1) == Crc32(name, nameSize)) {
      found.UnicodeName = data + kUnicodePathHead;
      found.UnicodeNameSize = dataSize - kUnicodePathHead;
    }
    at += kSubfieldHead + dataSize;
  }
  if (haveTimestamp || haveNtfs) {
    found.HasTime = true;
    found.UnixTime = haveTimestamp ? timestamp : ntfs;
  }
  return found;
}

}  // namespace dv
