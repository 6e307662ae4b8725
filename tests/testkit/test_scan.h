#pragma once
// A scan context for the tests of the detection, the scanners and the
// member steps: a buffer of its own, an ignore list the rules point to, and
// the lines going to the console (which a test captures).
#include <string>
#include <vector>

#include "formats/line_sink.h"
#include "formats/scan_context.h"

namespace dv::testkit {

struct TestScan {
  TestScan() { Ctx.Rules.IgnoreList = &IgnoreList; }
  TestScan(const TestScan&) = delete;
  TestScan& operator=(const TestScan&) = delete;

  // Counters and results cleared, as for the next file; the rules stay.
  void NextFile() { Ctx.Scan = ArchiveScan{}; }
  ArchiveScan& Scan() { return Ctx.Scan; }
  MemberRules& Rules() { return Ctx.Rules; }
  uint8_t* Bytes() { return Buffer.Bytes; }
  const uint8_t* Bytes() const { return Buffer.Bytes; }

  ScanBuffer Buffer;
  std::vector<std::string> IgnoreList;
  ScanContext Ctx{Buffer.Bytes, &ConsoleSink(), MemberRules{}, ArchiveScan{}};
};

}  // namespace dv::testkit
