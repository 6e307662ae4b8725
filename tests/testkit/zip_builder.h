#pragma once
// Byte-builders for ZIP records, so that tests can make exactly the archive
// (or the damage) they need.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/packed_date.h"

namespace dv::testkit {

using Bytes = std::vector<uint8_t>;

// A packed local date and time from its fields (no range check).
PackedDateTime Packed(unsigned year, unsigned month, unsigned day, unsigned hour = 0,
                      unsigned minute = 0, unsigned second = 0);

struct ZipMember {
  ZipMember(std::string name, PackedDateTime date, std::string data = std::string(),
            uint8_t externalAttr = 0)
      : Name(std::move(name)), Date(date), Data(std::move(data)), ExternalAttr(externalAttr) {}

  std::string Name;
  PackedDateTime Date = 0;
  std::string Data;           // stored as is (method 0)
  uint8_t ExternalAttr = 0;   // lowest byte of the external attributes; 0x10 = directory
  std::string Extra;          // written to the local and the central header alike
  std::string Comment;        // the central header's file comment
  // Sizes and CRC after the data (flag bit 3), zeros in the local header.
  bool DataDescriptor = false;
};

// Little-endian stores; the vector grows when `at` lies beyond its end.
void PutWord(Bytes& into, size_t at, uint16_t value);
void PutLong(Bytes& into, size_t at, uint32_t value);
void Append(Bytes& into, const Bytes& more);
void Append(Bytes& into, const std::string& more);

Bytes LocalHeader(const ZipMember& member);
Bytes CentralHeader(const ZipMember& member, uint32_t localOffset);
Bytes EndRecord(uint16_t entries, uint32_t directorySize, uint32_t directoryOffset,
                const std::string& comment = std::string());

// Local headers with their data, the central directory and the end record.
// Offsets count from the archive's first byte.
Bytes BuildZip(const std::vector<ZipMember>& members, const std::string& comment = std::string());

}  // namespace dv::testkit
