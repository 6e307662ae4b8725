#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "support/packed_date.h"

namespace dv::testkit {

// Builds cabinets byte by byte: the header with its reserved areas and the
// set's names, the folder entries, the file entries; no data blocks (the
// folders point at the cabinet's end), which listers do not need.
struct CabEntry {
  std::string Name;  // as stored
  PackedDateTime Date = 0;
  uint16_t Attr = 0x20;  // 0x80: a UTF-8 name
  uint16_t Folder = 0;   // or 0xFFFD, 0xFFFE, 0xFFFF
  uint32_t Size = 0;
};

struct CabLayout {
  uint16_t Folders = 1;
  uint16_t Flags = 0;          // 0x0001 previous, 0x0002 next, 0x0004 reserve
  uint16_t HeaderReserve = 0;  // with 0x0004
  uint8_t FolderReserve = 0;   // with 0x0004
  // With 0x0001 the previous cabinet and disk, then with 0x0002 the next.
  std::vector<std::string> SetNames;
};

std::vector<uint8_t> BuildCab(const CabLayout& layout, const std::vector<CabEntry>& entries);

// Where the file entries begin, as the header says.
uint32_t CabFilesOffset(const std::vector<uint8_t>& cab);

}  // namespace dv::testkit
