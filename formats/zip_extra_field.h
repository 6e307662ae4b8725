#pragma once
#include <cstddef>
#include <cstdint>

// The extra field of a ZIP header: the subfields that give a member's exact
// modification moment, its name in UTF-8 and its 64-bit sizes and offset.
namespace dv {

struct ZipExtras {
  bool HasTime = false;
  int64_t UnixTime = 0;                  // seconds since 1970, UTC
  const uint8_t* UnicodeName = nullptr;  // UTF-8, inside the extra field; nullptr: none
  size_t UnicodeNameSize = 0;
  const uint8_t* Zip64 = nullptr;  // the zip64 field's data, inside the extra field; nullptr: none
  size_t Zip64Size = 0;
};

// Reads the subfields that lie whole in the `size` bytes at `extra`. One
// that is too short or of a version not known is passed over; a size that
// runs past the end ends the reading there. `name` is the header's stored
// name, which a Unicode path must match by its CRC-32. Of the fields that
// carry a modification time, wherever they stand, the first found of the
// highest kind wins: the extended timestamp, then NTFS, then Info-ZIP's
// old Unix field, then PKWARE's Unix field.
ZipExtras ReadZipExtras(const uint8_t* extra, size_t size, const uint8_t* name, size_t nameSize);

// The values a zip64 field holds stand in a fixed order, each only where its
// 32-bit (or, for the disk, 16-bit) field says 0xFFFFFFFF. Which of them the
// header maxed out:
struct Zip64Wanted {
  bool Size = false;        // uncompressed size
  bool Compressed = false;  // compressed size
  bool Offset = false;      // local header offset (central headers only)
};
enum class Zip64Value { Size, Compressed, Offset };

// The value `which` from the zip64 field of `extras`, read where the order
// puts it; false when there is no field or it is too short for it. A local
// header's field holds both sizes whenever it holds 16 bytes or more, as
// the format asks, whichever of them the header maxed out.
bool ReadZip64Value(const ZipExtras& extras, Zip64Wanted wanted, Zip64Value which, uint64_t& value,
                    bool local);

}  // namespace dv
