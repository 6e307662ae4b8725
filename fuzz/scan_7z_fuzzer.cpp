// One input is one archive handed to the 7z scanner.
#include "fuzz/fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return dv::fuzz::FuzzSevenZip(data, size);
}
