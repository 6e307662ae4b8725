#pragma once
#include <cstddef>
#include <cstdint>

// The CRC-32 of ZIP and most other formats (polynomial 0xEDB88320, reflected,
// starting and ending with all bits inverted).
namespace dv {

uint32_t Crc32(const uint8_t* data, size_t size);

}  // namespace dv
