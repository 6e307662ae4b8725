#pragma once
// What every fuzz target shares: a fixed run setting, the knobs one input
// chooses for itself, and the checks that hold for any input whatever.
#include <cstddef>
#include <cstdint>
#include <vector>
#include <string>
#include <vector>

#include "formats/scan_context.h"
#include "support/packed_date.h"
#include "testkit/memory_byte_file.h"

namespace dv::fuzz {

// The knobs come from the input's last bytes, so that an archive used as a
// seed is handed over unchanged and still reaches its own structure.
struct Knobs {
  bool Verbose = false;
  int64_t StartOffset = 0;
  int32_t FileSize = 0;  // the size the directory search would have reported
};

// Sets up the run once (window, ignore list, captured output), clears what
// the last input left, and reads the knobs.
Knobs Prepare(const uint8_t* data, size_t size);

// The scan context of the input at hand, with the knobs' Verbose. The buffer
// is the same for every input, as it is for every file of a run.
ScanContext& Context();

// The text the last input printed.
const std::string& Output();

// A memory file that counts reads, so that a walk that stops moving shows
// up as a fault long before the timeout would.
class CountingFile : public MemoryByteFile {
 public:
  CountingFile(const uint8_t* data, size_t size) : MemoryByteFile(data, size) {}
  int32_t Read(uint8_t* into, int32_t count) override {
    ++Reads;
    return MemoryByteFile::Read(into, count);
  }
  const uint8_t* Lend(int32_t count, int32_t& got) override {
    ++Reads;
    return MemoryByteFile::Lend(count, got);
  }
  uint64_t Reads = 0;
};

// Aborts (a finding for libFuzzer) when the condition fails.
void Require(bool condition, const char* what);

// What holds after any scanner: the file is unwritten, the reads are bounded
// by the bytes there are, the result came from a counted member, and the
// output consists of whole lines.
void CheckScan(const CountingFile& file, size_t size, int32_t toldSize, PackedDateTime result,
               bool datesTested);

// Fills the buffer before a scan: with the input's bytes over and over, or
// with a fixed pattern.
void FillBuffer(uint8_t* buffer, const uint8_t* data, size_t size, bool withInput);

// One input handed to the scanner of the format table's row `name`, then
// checked as above, twice over different buffer contents that must not
// change what it finds.
int FuzzScanner(const char* name, const uint8_t* data, size_t size, bool datesTested);

// The input for the 7z scanner with the start header's and the next
// header's CRCs set to match what it holds (unless bit 5 of the last byte
// is set), so that mutations reach the headers behind them.
std::vector<uint8_t> WithSevenZipCrcsMended(const uint8_t* data, size_t size);

}  // namespace dv::fuzz
