#pragma once
// 7z archives taken apart and put together again: an archive 7zz wrote with
// a plain header re-packed with the header coding a test needs (LZMA2, which
// 7zz never writes for a header, or a coder, size or CRC that is wrong), and
// the start header's CRC set right after a test patched it.
#include <cstdint>
#include <optional>
#include <vector>

namespace dv::testkit {

using Bytes = std::vector<uint8_t>;

// An archive with a plain header, in its two parts.
struct SevenZipParts {
  Bytes Packed;  // everything between the start header and the header
  Bytes Header;  // the plain header, beginning with 0x01
};
// False when the archive's header is not plain.
bool SplitSevenZip(const Bytes& archive, SevenZipParts& parts);

enum class HeaderCoding { Plain, Lzma, Lzma2 };

// The header's coder as the encoded header names it.
struct HeaderCoder {
  Bytes MethodId;
  Bytes Properties;
};

// An archive of the parts with the header coded as asked: plain, or packed
// with liblzma behind the other packed streams and described by an encoded
// header.
Bytes JoinSevenZip(const SevenZipParts& parts, HeaderCoding coding);
// The same with an encoded header that names `coder` (in place of the one
// that packed it), claims `unpackSize` (default: the header's size) and
// gives `crc` (default: the header's; nullopt in `withCrc` leaves it out).
Bytes JoinSevenZipEncoded(const SevenZipParts& parts, HeaderCoding packing, std::optional<HeaderCoder> coder,
                          std::optional<uint64_t> unpackSize, bool withCrc = true,
                          std::optional<uint32_t> crc = std::nullopt);

// A 7z NUMBER.
Bytes SevenZipNumber(uint64_t value);
// Sets the next header's CRC (over what lies where the start header points)
// and the start header's CRC.
void SetSevenZipCrcs(Bytes& archive);

}  // namespace dv::testkit
