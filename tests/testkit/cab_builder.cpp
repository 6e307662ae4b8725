/*
 * Builds a cabinet front to back in one pass, then patches the positions that are known only
 * later. The fixed header takes 36 bytes, followed by the optional reserve, the set's names, the
 * folder entries and the file entries. CabFilesOffset reads one patched position back so that
 * tests can find the file entries.
 */
#include "testkit/cab_builder.h"

namespace dv::testkit {

namespace {

void Put(std::vector<uint8_t>& to, uint32_t value, int width) {
  for (int i = 0; i < width; ++i) to.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutAt(std::vector<uint8_t>& to, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) to[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

std::vector<uint8_t> BuildCab(const CabLayout& layout, const std::vector<CabEntry>& entries) {
  std::vector<uint8_t> cab = {'M', 'S', 'C', 'F'};
  Put(cab, 0, 4);  // reserved
  Put(cab, 0, 4);  // the cabinet's size, set below
  Put(cab, 0, 4);
  Put(cab, 0, 4);  // the file entries' offset, set below
  Put(cab, 0, 4);
  cab.push_back(3);
  cab.push_back(1);
  Put(cab, layout.Folders, 2);
  Put(cab, static_cast<uint32_t>(entries.size()), 2);
  Put(cab, layout.Flags, 2);
  Put(cab, 0x1234, 2);  // the set's id
  Put(cab, 0, 2);       // this cabinet's number in it
  if (layout.Flags & 0x0004) {
    Put(cab, layout.HeaderReserve, 2);
    cab.push_back(layout.FolderReserve);
    cab.push_back(0);
    cab.insert(cab.end(), layout.HeaderReserve, 0xEE);
  }
  // Written whatever the flags say, so the names given must match the flags for the header to be
  // read correctly.
  for (const std::string& name : layout.SetNames) {
    cab.insert(cab.end(), name.begin(), name.end());
    cab.push_back(0);
  }
  std::vector<size_t> folderStarts;
  for (uint16_t i = 0; i < layout.Folders; ++i) {
    folderStarts.push_back(cab.size());
    Put(cab, 0, 4);  // the first data block, set below
    Put(cab, 0, 2);  // no data blocks
    Put(cab, 0, 2);  // stored
    cab.insert(cab.end(), (layout.Flags & 0x0004) ? layout.FolderReserve : 0, 0xDD);
  }
  // With one folder and no reserve or names this is 36 + 8 = 44.
  PutAt(cab, 16, static_cast<uint32_t>(cab.size()));
  uint32_t offset = 0;
  for (const CabEntry& e : entries) {
    Put(cab, e.Size, 4);
    Put(cab, offset, 4);
    // Sizes add up across all entries, whatever their folder: sizes 100 and 50 get the offsets 0
    // and 100.
    offset += e.Size;
    Put(cab, e.Folder, 2);
    Put(cab, static_cast<uint32_t>(e.Date) >> 16, 2);
    Put(cab, static_cast<uint32_t>(e.Date) & 0xFFFF, 2);
    Put(cab, e.Attr, 2);
    cab.insert(cab.end(), e.Name.begin(), e.Name.end());
    cab.push_back(0);
  }
  // The cabinet ends here, so every folder's data position equals the total size.
  for (size_t at : folderStarts) PutAt(cab, at, static_cast<uint32_t>(cab.size()));
  PutAt(cab, 8, static_cast<uint32_t>(cab.size()));
  return cab;
}

uint32_t CabFilesOffset(const std::vector<uint8_t>& cab) {
  // The top byte is widened to unsigned before the shift, as 0x80 and up would reach the sign bit
  // of an int. Needs at least 20 bytes.
  return static_cast<uint32_t>(cab[16] | cab[17] << 8 | cab[18] << 16 | static_cast<uint32_t>(cab[19]) << 24);
}

}  // namespace dv::testkit
