#include "fuzz/fuzz_harness.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "formats/format_table.h"
#include "formats/line_sink.h"
#include "formats/member_steps.h"
#include "support/platform.h"

namespace dv::fuzz {

namespace {

std::string captured;
ScanBuffer buffer;
const std::vector<std::string> kIgnoreList = {"README.TXT", "FILE_ID.DIZ"};
ScanContext context{buffer.Bytes, &ConsoleSink(), MemberRules{}, ArchiveScan{}};

void SetUpOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  DateTimeParts upper;
  upper.Year = 2025;
  upper.Month = 12;
  upper.Day = 31;
  upper.Hour = 23;
  upper.Min = 59;
  upper.Sec = 58;
  context.Rules.Window.Upper = PackDateTime(upper);
  context.Rules.IgnoreList = &kIgnoreList;
  CaptureOutput(&captured);
}

// A walk needs one block read per header and at most twenty word reads
// behind it, and one read per byte passed while it searches for a header;
// a walk told of a larger size may pass the bytes up to that size too.
uint64_t ReadLimit(size_t size, int32_t toldSize) {
  return 21 * std::max<uint64_t>(size, static_cast<uint64_t>(std::max(toldSize, 0))) + 64;
}

}  // namespace

Knobs Prepare(const uint8_t* data, size_t size) {
  SetUpOnce();
  captured.clear();
  context.Scan = ArchiveScan{};

  Knobs k;
  k.FileSize = static_cast<int32_t>(size);
  context.Rules.Verbose = false;
  if (size == 0) return k;
  const uint8_t last = data[size - 1];
  k.Verbose = (last & 0x01) != 0;
  context.Rules.Verbose = k.Verbose;
  const uint8_t second = size >= 2 ? data[size - 2] : 0;
  if ((last & 0x06) == 0x06) k.StartOffset = static_cast<int64_t>(second % (size + 1));
  // A file that changed between the listing and the scan: listed shorter
  // or longer than it is.
  if ((last & 0x18) == 0x08) k.FileSize += second;
  if ((last & 0x18) == 0x10) k.FileSize = k.FileSize > second ? k.FileSize - second : 0;
  return k;
}

const std::string& Output() { return captured; }

ScanContext& Context() { return context; }

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

void CheckScan(const CountingFile& file, size_t size, int32_t toldSize, PackedDateTime result,
               bool datesTested) {
  Require(file.Bytes().empty(), "the scanner wrote to the archive");
  Require(file.Reads <= ReadLimit(size, toldSize), "the walk reads more often than the file has bytes");
  Require(result >= 0, "a result below zero");
  if (result > 0) {
    Require(context.Scan.FileCount > 0, "a result without a counted member");
    if (datesTested) Require(IsPlausibleDate(context, result), "an implausible result");
  }
  Require(captured.empty() || (captured.size() >= 2 && captured.compare(captured.size() - 2, 2, "\r\n") == 0),
          "output ends inside a line");
}

void FillBuffer(uint8_t* buffer, const uint8_t* data, size_t size, bool withInput) {
  // The input's own bytes look most like headers a walk could be misled by.
  for (int32_t i = 0; i < kReadBufferSize; ++i)
    buffer[i] = withInput && size > 0 ? data[static_cast<size_t>(i) % size] : static_cast<uint8_t>(0xFF - i);
}

namespace {

int FuzzRow(const ArchiveFormat* format, const uint8_t* data, size_t size, bool datesTested) {
  Require(format != nullptr, "no such format in the table");
  const Knobs k = Prepare(data, size);
  // The scan runs twice over different buffer contents, as after two
  // different files: nothing of what the buffer held may show.
  FillBuffer(context.Buffer, data, size, true);
  CountingFile first(data, size);
  const PackedDateTime firstResult = format->Scan(first, context, k.StartOffset, k.FileSize);
  CheckScan(first, size, k.FileSize, firstResult, datesTested);
  const ArchiveScan firstScan = context.Scan;
  const std::string firstOutput = captured;

  captured.clear();
  context.Scan = ArchiveScan{};
  FillBuffer(context.Buffer, data, size, false);
  CountingFile second(data, size);
  const PackedDateTime result = format->Scan(second, context, k.StartOffset, k.FileSize);
  Require(result == firstResult && context.Scan.FileCount == firstScan.FileCount &&
              context.Scan.DirCount == firstScan.DirCount && context.Scan.FormatError == firstScan.FormatError &&
              context.Scan.NewestName == firstScan.NewestName && captured == firstOutput,
          "the scan's result depends on what the buffer held before");
  return 0;
}

}  // namespace

int FuzzScanner(const char* tag, const uint8_t* data, size_t size, bool datesTested) {
  return FuzzRow(FormatByTag(tag), data, size, datesTested);
}

int FuzzScannerOf(const char* start, const uint8_t* data, size_t size, bool datesTested, MendFn mend) {
  uint8_t bytes[16] = {};
  std::memcpy(bytes, start, std::min<size_t>(std::strlen(start) + 1, sizeof bytes));
  const ArchiveFormat* format = nullptr;
  Require(ClaimBySignature(bytes, format) == Claim::Matched, "no row claims the start");
  FuzzRow(format, data, size, datesTested);
  if (mend != nullptr) {
    const std::vector<uint8_t> mended = mend(data, size);
    if (!std::equal(mended.begin(), mended.end(), data, data + size))
      FuzzRow(format, mended.data(), mended.size(), datesTested);
  }
  return 0;
}

}  // namespace dv::fuzz
