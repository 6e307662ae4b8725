// One input is one archive handed to the RAR 5 scanner, and once more with
// its header CRCs mended where that changes it, so that changes reach past
// the CRC test.
#include "fuzz/fuzz_harness.h"
#include "testkit/rar5_builder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dv::fuzz::FuzzScanner("rar5", data, size, true);
  const std::vector<uint8_t> mended = dv::testkit::Rar5WithCrcsMended(data, size);
  if (!std::equal(mended.begin(), mended.end(), data, data + size))
    dv::fuzz::FuzzScanner("rar5", mended.data(), mended.size(), true);
  return 0;
}
