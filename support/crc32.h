#pragma once
#include <cstddef>
#include <cstdint>

// The CRC-32 of ZIP and most other formats (polynomial 0xEDB88320, reflected,
// starting and ending with all bits inverted).
namespace dv {

uint32_t Crc32(const uint8_t* data, size_t size);
// The CRC-32 of the bytes `crc` was the CRC-32 of, followed by these: a
// text read in pieces gets the value of the whole.
uint32_t Crc32Continue(uint32_t crc, const uint8_t* data, size_t size);

}  // namespace dv
