#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Raw LZMA and LZMA2 streams (no container around them), as 7z packs its
// headers, decoded with liblzma.
namespace dv {

enum class LzmaMethod { Lzma, Lzma2 };

// Decodes the `packedSize` bytes at `packed`, coded by `method` with the
// coder properties given (5 bytes for LZMA, 1 for LZMA2), into `out`: true
// when exactly `unpackedSize` bytes came out. The caller bounds
// `unpackedSize`; `out` grows only as output arrives, and the dictionary is
// never made larger than the output, whatever the properties ask for.
bool DecodeRawLzma(LzmaMethod method, const uint8_t* properties, size_t propertiesSize, const uint8_t* packed,
                   size_t packedSize, uint64_t unpackedSize, std::vector<uint8_t>& out);

}  // namespace dv
