// One input is one archive handed to the ACE scanner, which counts members
// whatever their date.
#include "fuzz/fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return dv::fuzz::FuzzScanner("ace", data, size, false);
}
