// One input is one archive handed to the ARJ scanner.
#include "archive/archive_scan.h"
#include "formats/arj_scanner.h"
#include "fuzz/fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace dv;
  const fuzz::Knobs k = fuzz::Prepare(data, size);
  fuzz::CountingFile file(data, size);
  const PackedDateTime result = ScanArj(file, k.StartOffset, k.FileSize);
  fuzz::CheckScan(file, size, k.FileSize, result, true);
  return 0;
}
