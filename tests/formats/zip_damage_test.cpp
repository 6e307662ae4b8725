// Hostile input made of ZIP records: the walk must end, read nothing outside
// its buffer (the sanitizer build shows that) and never count more than the
// archive holds. Cuts and flipped bytes of real archives are in
// scanner_table_test.cpp, for every format.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "formats/zip_scanner.h"
#include "support/platform.h"
#include "testkit/checked_scan.h"
#include "testkit/dates.h"
#include "testkit/test_scan.h"

namespace dv {
namespace {

TEST(ZipDamage, RecordsOfRandomKindsAndFieldsEnd) {
  testkit::TestScan scan;
  scan.Rules().Window.Upper = testkit::Packed(2030, 1, 1);
  scan.Rules().Verbose = true;  // the member lines take part too
  std::string out;
  CaptureOutput(&out);
  std::mt19937 random(20261222);
  for (int round = 0; round < 1500; ++round) {
    std::vector<uint8_t> bytes(random() % 400);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    // Local, central and end signatures scattered through the noise.
    for (size_t at = 0; at + 4 <= bytes.size(); at += 1 + random() % 60) {
      bytes[at] = 'P';
      bytes[at + 1] = 'K';
      bytes[at + 2] = static_cast<uint8_t>(1 + 2 * (random() % 3));
      bytes[at + 3] = static_cast<uint8_t>(bytes[at + 2] + 1);
    }
    testkit::CheckedScan(ScanZip, scan, out, bytes, static_cast<int64_t>(bytes.size()),
                         "round " + std::to_string(round));
  }
  CaptureOutput(nullptr);
}

}  // namespace
}  // namespace dv
