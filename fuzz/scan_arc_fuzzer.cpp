// One input is one archive handed to the ARC scanner.
#include "fuzz/fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return dv::fuzz::FuzzScanner("arc", data, size, true);
}
