#pragma once
// Byte-builders for ZIP records, so that tests can make exactly the archive
// (or the damage) they need.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/packed_date.h"
#include "testkit/dates.h"

namespace dv::testkit {

using Bytes = std::vector<uint8_t>;

struct ZipMember {
  ZipMember(std::string name, PackedDateTime date, std::string data = std::string(),
            uint32_t externalAttr = 0)
      : Name(std::move(name)), Date(date), Data(std::move(data)), ExternalAttr(externalAttr) {}

  std::string Name;
  PackedDateTime Date = 0;
  std::string Data;           // stored as is (method 0)
  uint32_t ExternalAttr = 0;  // DOS attributes in the low byte (0x10 = directory), a Unix mode in the high 16 bits
  std::string Extra;          // written to the local and the central header alike
  std::string CentralExtra;   // written to the central header only, behind Extra
  uint16_t Flags = 0;         // general-purpose flags besides bit 3 (0x0800: UTF-8 name)
  uint16_t MadeBy = 0x031E;   // version made by: Unix (3), 3.0
  std::string Comment;        // the central header's file comment
  // Sizes and CRC after the data (flag bit 3), zeros in the local header.
  bool DataDescriptor = false;
  // Sizes (and in the central header the offset) as 0xFFFFFFFF, the values
  // in a zip64 field (0x0001) in front of Extra: both sizes in the local
  // header, all three in the central one; a data descriptor then has 8-byte
  // sizes.
  bool Zip64 = false;
};

// How BuildZip ends the archive.
struct ZipEnd {
  std::string Comment;
  // A zip64 end record and its locator before the end record, whose counts
  // then say 0xFFFF and whose size and offset say 0xFFFFFFFF.
  bool Zip64 = false;
  // Bytes between the zip64 end record and the locator (extensible data).
  std::string Zip64Extensible;
};

// Little-endian stores; the vector grows when `at` lies beyond its end.
void PutWord(Bytes& into, size_t at, uint16_t value);
void PutLong(Bytes& into, size_t at, uint32_t value);
void Append(Bytes& into, const Bytes& more);
void Append(Bytes& into, const std::string& more);

// Extra-field subfields as archivers write them: id, size, data.
std::string ExtraSubfield(uint16_t id, const std::string& data);
// Extended timestamp (0x5455) with the given flags and the modification time.
std::string TimestampField(uint32_t unixTime, uint8_t flags = 0x01);
// NTFS times (0x000A): tag 1 with modification, access and creation FILETIME.
std::string NtfsField(uint64_t modified);
// A FILETIME (100 ns since 1601, UTC) of a Unix time plus some 100 ns.
uint64_t FileTimeOf(int64_t unixTime, uint32_t ticks = 0);
// Info-ZIP Unicode path (0x7075): version, CRC-32 of `storedName`, the UTF-8 name.
std::string UnicodePathField(const std::string& storedName, const std::string& utf8, uint8_t version = 1);

Bytes LocalHeader(const ZipMember& member);
Bytes CentralHeader(const ZipMember& member, uint32_t localOffset);
Bytes EndRecord(uint16_t entries, uint32_t directorySize, uint32_t directoryOffset,
                const std::string& comment = std::string());

// The zip64 end record (entries, the directory's size and offset) and the
// locator that points at `recordOffset`.
Bytes Zip64EndRecord(uint64_t entries, uint64_t directorySize, uint64_t directoryOffset,
                     const std::string& extensible = std::string());
Bytes Zip64Locator(uint64_t recordOffset);

// Local headers with their data, the central directory and the end record.
// Offsets count from the archive's first byte.
Bytes BuildZip(const std::vector<ZipMember>& members, const std::string& comment = std::string());
Bytes BuildZip(const std::vector<ZipMember>& members, const ZipEnd& end);

}  // namespace dv::testkit
