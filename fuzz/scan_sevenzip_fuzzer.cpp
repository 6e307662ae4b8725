// One input is one archive handed to the 7z scanner, its CRCs mended first.
#include "fuzz/fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes = dv::fuzz::WithSevenZipCrcsMended(data, size);
  return dv::fuzz::FuzzScanner("sevenzip", bytes.data(), bytes.size(), true);
}
