#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace dv {

// The name field of a RAR file header with the Unicode flag (0x0200), as a
// name in code page 850. The field holds the name in the packer's OEM code
// page, a zero byte and the same name compressed as UTF-16; without the zero
// byte it is all UTF-8. When the compressed part yields nothing, the OEM
// part is the name; text that is no UTF-8 is taken byte for byte.
std::string RarUnicodeName(const uint8_t* field, size_t size);

}  // namespace dv
