#include "testkit/checked_scan.h"

#include <gtest/gtest.h>

#include <cstring>

#include "testkit/memory_byte_file.h"

namespace dv::testkit {

ScanOutcome CheckedScan(ScannerFn scanner, TestScan& scan, std::string& output, const std::vector<uint8_t>& bytes,
                        int64_t fileSize, const std::string& what) {
  ScanOutcome first;
  for (const bool lend : {true, false}) {
    output.clear();
    std::memset(scan.Bytes(), lend ? 0xA5 : 0x50, kReadBufferSize);
    scan.NextFile();  // a fresh file, as the handler gives every scan
    MemoryByteFile file(bytes.data(), bytes.size());
    file.LendBytes(lend);
    const PackedDateTime result = scanner(file, scan.Ctx, 0, fileSize);
    const ArchiveScan& got = scan.Scan();
    // Each member has a header of a few bytes at least.
    EXPECT_LE(got.FileCount + got.DirCount, bytes.size() / 4 + 1) << what;
    EXPECT_TRUE(result == 0 || (result > scan.Rules().Window.Lower && result <= scan.Rules().Window.Upper)) << what;
    EXPECT_EQ(file.Bytes().size(), 0u) << what;  // nothing was written
    // A walk whose position only moves forward reads each byte a few times
    // at most; one that goes round in circles reads far more.
    EXPECT_LE(file.BytesDelivered(), 16 * (bytes.size() + kReadBufferSize)) << what;
    if (lend) {
      first = ScanOutcome{result, got, output};
      continue;
    }
    EXPECT_EQ(result, first.Result) << what;
    EXPECT_EQ(got.FileCount, first.Scan.FileCount) << what;
    EXPECT_EQ(got.DirCount, first.Scan.DirCount) << what;
    EXPECT_EQ(got.FormatError, first.Scan.FormatError) << what;
    EXPECT_EQ(got.NewestName, first.Scan.NewestName) << what;
    EXPECT_EQ(output, first.Output) << what;
  }
  return first;
}

}  // namespace dv::testkit
