#pragma once
// One scan of hostile bytes, checked for what must hold for any input.
#include <cstdint>
#include <string>
#include <vector>

#include "formats/format_table.h"
#include "testkit/test_scan.h"

namespace dv::testkit {

// What one scan gave.
struct ScanOutcome {
  PackedDateTime Result = 0;
  ArchiveScan Scan;
  std::string Output;  // the lines written while `output` was captured
};

// Scans the bytes twice with `scanner`, through a file that lends what it
// reads over one buffer content and through one that copies over another,
// and expects of both (naming `what`): at most a member per four bytes, a
// result of 0 or inside the window, nothing written to the file, no more
// read than sixteen times the bytes and a buffer (a walk that moves forward
// stays far below; today's stay below eight), and the same result, counts,
// newest name and lines. `fileSize` may claim more than there is, as for a
// file that shrank after it was listed. `output` is the string the console
// lines are captured into.
ScanOutcome CheckedScan(ScannerFn scanner, TestScan& scan, std::string& output, const std::vector<uint8_t>& bytes,
                        int64_t fileSize, const std::string& what);

}  // namespace dv::testkit
