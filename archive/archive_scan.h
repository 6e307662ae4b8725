#pragma once
#include <cstdint>
#include <string>

#include "support/packed_date.h"

namespace dv {

constexpr int32_t kReadBufferSize = 8192;

// The one buffer through which self-extractor detection and every scanner
// read. A global array, so that a read past its end is caught by the
// address sanitizer's redzones.
extern uint8_t ReadBuffer[kReadBufferSize];
// A header cut by the end of the file is read over what the buffer held
// before, so its first bytes must be what full block reads would have left
// there. Every read into ReadBuffer therefore copies at least this many of
// the bytes that arrive (more than any header's fixed part and short name);
// past them, a scanner looks only at bytes its own read copied.
constexpr int32_t kReadBufferKept = 256;

// What the scan of the file at hand found; reset for every file.
struct ArchiveScan {
  uint32_t FileCount = 0;  // wider than 16 bits: a wrap would read as "no files"
  uint32_t DirCount = 0;
  bool FormatError = false;
  std::string NewestName;  // normalised, at most 80 characters
  PackedDateTime NewestDate = 0;
  // Where the archive lies in the file.
  int32_t StartOffset = 0;
  bool SelfExtracting = false;
  bool SfxMarker = false;
  int32_t BytesRead = 0;  // what the last read of the detection delivered
};

extern ArchiveScan Scan;

// Sets the counters and FormatError back, as before every file.
void ResetScan();

}  // namespace dv
