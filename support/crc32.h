#pragma once
#include <cstddef>
#include <cstdint>

// The CRC-32 of ZIP and most other formats (polynomial 0xEDB88320, reflected,
// starting and ending with all bits inverted).
namespace dv {

// `previous`: the CRC of the bytes before `data`, to go on from (a long
// record read in parts).
uint32_t Crc32(const uint8_t* data, size_t size, uint32_t previous = 0);

}  // namespace dv
