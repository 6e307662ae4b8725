// One input is one archive handed to the RAR 5 scanner, and once more with
// its header CRCs mended, so that changes reach past the CRC test.
#include "fuzz/fuzz_harness.h"
#include "testkit/rar5_builder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return dv::fuzz::FuzzScannerOf("Rar!\x1A\x07\x01", data, size, true, dv::testkit::Rar5WithCrcsMended);
}
