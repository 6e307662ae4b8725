#pragma once
#include <cstddef>
#include <cstdint>

// The extra field of a ZIP central directory header: the subfields that
// give a member's exact modification moment and its name in UTF-8.
namespace dv {

struct ZipExtras {
  bool HasTime = false;
  int64_t UnixTime = 0;                  // seconds since 1970, UTC
  const uint8_t* UnicodeName = nullptr;  // UTF-8, inside the extra field; nullptr: none
  size_t UnicodeNameSize = 0;
};

// Reads the subfields that lie whole in the `size` bytes at `extra`. One
// that is too short or of a version not known is passed over; a size that
// runs past the end ends the reading there. `name` is the header's stored
// name, which a Unicode path must match by its CRC-32. Of an extended
// timestamp and an NTFS time the extended timestamp wins.
ZipExtras ReadZipExtras(const uint8_t* extra, size_t size, const uint8_t* name, size_t nameSize);

}  // namespace dv
