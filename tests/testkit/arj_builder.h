#pragma once
#include <cstdint>
#include <string>
#include <vector>


#include "formats/line_sink.h"
#include "formats/scan_context.h"
#include "support/packed_date.h"
#include "testkit/dates.h"

// Byte-builder for ARJ headers: the archives no archiver writes (zero check
// value halves, extended headers, overlong names, damaged walks).
namespace dv::testkit {

using Bytes = std::vector<uint8_t>;

struct ArjEntry {
  uint8_t FileType = 0;  // 0 binary, 1 text, 2 main header, 3 directory, 4 label
  uint8_t HostOs = 0;    // 0 DOS, 2 Unix (date field holds Unix seconds)
  uint32_t Date = 0;     // the raw date field
  std::string Name = "FILE.TXT";
  std::string Comment;
  uint8_t FirstHeaderSize = 30;
  uint32_t CheckValue = 0x11223344;             // both halves non-zero
  std::vector<Bytes> Extended;                  // each gets a size word and a check value
  uint32_t ExtendedCheckValue = 0x55667788;
  uint32_t CompressedSize = 0;                  // the field; so many data bytes follow
  bool TerminateExtended = true;                // the closing zero size word
};

// Header id, basic header size, basic header, check value, extended headers
// and, for every file type, CompressedSize bytes of member data.
Bytes ArjHeader(const ArjEntry& entry);
// A main header (file type 2) whose field at 16 holds `field16`.
Bytes ArjMainHeader(uint32_t field16 = 0x7FFFFFF0, uint8_t hostOs = 0);
// The end-of-archive header: id and a basic header size of 0.
Bytes ArjEnd();

Bytes Concat(std::initializer_list<Bytes> parts);

// What one ScanArj run left behind.
struct ArjOutcome {
  PackedDateTime Result = 0;
  uint32_t FileCount = 0;
  uint32_t DirCount = 0;
  bool FormatError = false;
  std::string NewestName;
  std::string Output;
  bool operator==(const ArjOutcome& o) const {
    return Result == o.Result && FileCount == o.FileCount && DirCount == o.DirCount &&
           FormatError == o.FormatError && NewestName == o.NewestName && Output == o.Output;
  }
};

// The rules these tests scan by: verbose, the date window (1980, 1 January
// 2030], no ignore list.
MemberRules ArjTestRules();
// Runs `scan` (ScanArj or a stand-in of its shape) over `file` with a fresh
// context on `buffer` (kReadBufferSize bytes) and the output captured.
template <typename Scanner, typename File>
ArjOutcome RunArjScan(Scanner scan, File& file, int64_t start, int64_t fileSize, uint8_t* buffer,
                      const std::vector<std::string>* ignore = nullptr);
// The same on a buffer of its own.
template <typename Scanner, typename File>
ArjOutcome RunArjScan(Scanner scan, File& file, int64_t start, int64_t fileSize,
                      const std::vector<std::string>* ignore = nullptr) {
  ScanBuffer buffer;
  return RunArjScan(scan, file, start, fileSize, buffer.Bytes, ignore);
}

}  // namespace dv::testkit

#include "support/platform.h"

namespace dv::testkit {

template <typename Scanner, typename File>
ArjOutcome RunArjScan(Scanner scan, File& file, int64_t start, int64_t fileSize, uint8_t* buffer,
                      const std::vector<std::string>* ignore) {
  ScanContext ctx{buffer, &ConsoleSink(), ArjTestRules(), ArchiveScan{}};
  ctx.Rules.IgnoreList = ignore;
  ArjOutcome out;
  CaptureOutput(&out.Output);
  out.Result = scan(file, ctx, start, fileSize);
  CaptureOutput(nullptr);
  out.FileCount = ctx.Scan.FileCount;
  out.DirCount = ctx.Scan.DirCount;
  out.FormatError = ctx.Scan.FormatError;
  out.NewestName = ctx.Scan.NewestName;
  return out;
}

}  // namespace dv::testkit
