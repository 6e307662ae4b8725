/*
 * Walks a ZIP extra field once as a chain of id, size and data, and hands back pointers into the
 * caller's bytes, so the results last only as long as that buffer. Modification times are gathered
 * by kind during the walk and ranked after it, so the order of the subfields does not decide which
 * kind wins. The zip64 data are only located in the walk; ReadZip64Value decodes them afterwards,
 * because which values they hold depends on the header's own fields.
 */
#include "formats/zip_extra_field.h"

#include "formats/little_endian.h"
#include "support/crc32.h"

namespace dv {

namespace {

constexpr size_t kSubfieldHead = 4;  // id, size
constexpr uint16_t kIdZip64 = 0x0001;
constexpr uint16_t kIdNtfs = 0x000A;
constexpr uint16_t kIdPkwareUnix = 0x000D;
constexpr uint16_t kIdTimestamp = 0x5455;
constexpr uint16_t kIdInfoZipUnix = 0x5855;
constexpr uint16_t kIdUnicodePath = 0x7075;

// Info-ZIP's old Unix field and PKWARE's both begin with the access time
// and the modification time.
constexpr size_t kUnixTimesSize = 8;
constexpr size_t kUnixModifiedAt = 4;
constexpr size_t kZip64ValueSize = 8;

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
  // The first test guards the second: in a field shorter than the reserved bytes, size - at would
  // wrap to a huge number.
  while (at <= size && size - at >= kSubfieldHead) {
    const uint16_t tag = Word(data + at);
    const size_t tagSize = Word(data + at + 2);
    at += kSubfieldHead;
    if (tagSize > size - at) return false;
    if (tag == kNtfsTimesTag) {
      if (tagSize < kNtfsTimesSize) return false;
      const uint64_t ticks = Long(data + at) | static_cast<uint64_t>(Long(data + at + 4)) << 32;
      if (ticks == 0) return false;  // Windows' mark for a time not set
      // 116444736000000000 ticks give 11644473600 seconds, hence Unix time 0; fractions of a
      // second are dropped.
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
  // The time fields in the order they win.
  enum { kTimestamp, kNtfs, kInfoZipUnix, kPkwareUnix, kTimeKinds };
  bool have[kTimeKinds] = {};
  int64_t times[kTimeKinds] = {};
  size_t at = 0;
  // The subtraction cannot wrap, as at grows only by sizes already checked against what is left.
  while (size - at >= kSubfieldHead) {
    const uint16_t id = Word(extra + at);
    const size_t dataSize = Word(extra + at + 2);
    const uint8_t* data = extra + at + kSubfieldHead;
    if (dataSize > size - at - kSubfieldHead) break;  // cut, or a size that lies
    if (id == kIdTimestamp && !have[kTimestamp]) {
      // A subfield that fails to parse leaves its slot open, so a later one of the same id can
      // still fill it.
      have[kTimestamp] = ReadTimestamp(data, dataSize, times[kTimestamp]);
    } else if (id == kIdNtfs && !have[kNtfs]) {
      have[kNtfs] = ReadNtfs(data, dataSize, times[kNtfs]);
    } else if ((id == kIdInfoZipUnix || id == kIdPkwareUnix) && dataSize >= kUnixTimesSize) {
      const int kind = id == kIdInfoZipUnix ? kInfoZipUnix : kPkwareUnix;
      if (!have[kind]) {
        have[kind] = true;
        times[kind] = Long(data + kUnixModifiedAt);
      }
    } else if (id == kIdZip64 && found.Zip64 == nullptr) {
      found.Zip64 = data;
      found.Zip64Size = dataSize;
    } else if (id == kIdUnicodePath && found.UnicodeName == nullptr && dataSize > kUnicodePathHead &&
               data[0] == kUnicodePathVersion && Long(data + 1) == Crc32(name, nameSize)) {
      // At least one name byte follows the head here, and the CRC-32 has tied the field to the
      // stored name, so one left over from another name is passed over.
      found.UnicodeName = data + kUnicodePathHead;
      found.UnicodeNameSize = dataSize - kUnicodePathHead;
    }
    at += kSubfieldHead + dataSize;
  }
  // The enum's order is the ranking, so the lowest filled slot is taken.
  for (int kind = 0; kind < kTimeKinds; ++kind) {
    if (have[kind]) {
      found.HasTime = true;
      found.UnixTime = times[kind];
      break;
    }
  }
  return found;
}

bool ReadZip64Value(const ZipExtras& extras, Zip64Wanted wanted, Zip64Value which, uint64_t& value,
                    bool local) {
  if (extras.Zip64 == nullptr) return false;
  // With only the compressed size maxed out, a 16-byte local field yields it at offset 8, an
  // 8-byte one at offset 0.
  if (local && extras.Zip64Size >= 2 * kZip64ValueSize) wanted.Size = wanted.Compressed = true;
  size_t at = 0;
  // Only values ahead of the wanted one shift it: an offset behind a maxed-out size alone stands
  // at 8 and needs 16 bytes. Whether `which` itself was maxed out is not checked here, so the
  // caller must know that.
  if (which != Zip64Value::Size && wanted.Size) at += kZip64ValueSize;
  if (which == Zip64Value::Offset && wanted.Compressed) at += kZip64ValueSize;
  if (extras.Zip64Size < at + kZip64ValueSize) return false;
  value = Long(extras.Zip64 + at) | static_cast<uint64_t>(Long(extras.Zip64 + at + 4)) << 32;
  return true;
}

}  // namespace dv
