// One input is one file as the handler opens it: the self-extractor
// detection, the search behind a prefix, and the ARJ search where no
// signature matched.
#include <algorithm>
#include <cstring>
#include <vector>

#include "formats/arj_scanner.h"
#include "formats/format_table.h"
#include "formats/prefix_search.h"
#include "formats/sfx_detection.h"
#include "fuzz/fuzz_harness.h"

namespace {

bool BeginsWith(const uint8_t* p, size_t avail, const char* text) {
  const size_t n = std::strlen(text);
  return avail >= n && std::memcmp(p, text, n) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace dv;
  using fuzz::Require;
  fuzz::Prepare(data, size);
  ScanContext& ctx = fuzz::Context();
  const ArchiveScan& scan = ctx.Scan;
  const uint8_t* const buffer = ctx.Buffer;
  fuzz::CountingFile file(data, size);
  int64_t start = -1;
  if (!DetectSfx(file, ctx, start)) {
    Require(file.Bytes().empty(), "detection wrote to the file");
    return 0;
  }
  // The buffer holds exactly the bytes found at the start offset.
  Require(start >= 0 && static_cast<size_t>(start) <= size, "start offset outside the file");
  Require(scan.BytesRead >= 10 && scan.BytesRead <= kReadBufferSize, "buffer count out of range");
  Require(static_cast<size_t>(start) + static_cast<size_t>(scan.BytesRead) <= size,
          "more bytes than the file holds there");
  Require(std::memcmp(buffer, data + start, static_cast<size_t>(scan.BytesRead)) == 0,
          "buffer differs from the file at the start offset");
  Require(scan.SelfExtracting == (BeginsWith(data, size, "MZ") || BeginsWith(data, size, "ZM")),
          "self-extracting flag disagrees with the first bytes");
  Require(scan.SelfExtracting || start == 0, "a start offset for a file that is no program");

  // The search behind a prefix, on a file of its own: whatever it finds
  // begins inside the file with its format's signature, its reads are few,
  // and neither the file nor the detection's buffer is written.
  {
    fuzz::CountingFile behind(data, size);
    const std::vector<uint8_t> before(buffer, buffer + kReadBufferSize);
    const ArchiveScan detected = ctx.Scan;
    const ArchiveFormat* format = nullptr;
    if (FindArchiveBehindPrefix(behind, ctx, static_cast<int64_t>(size), format)) {
      const size_t at = static_cast<size_t>(ctx.Scan.StartOffset);
      Require(format != nullptr && at < size, "archive behind a prefix outside the file");
      Require(RowMatches(*format, data + at, size - at), "archive behind a prefix without its signature");
      Require(ctx.Scan.ZipBehindPrefix == (std::strcmp(format->Tag, "ZIP") == 0), "ZIP mark disagrees");
      Require(ctx.Scan.SelfExtracting == (detected.SelfExtracting || detected.ProgramPrefix),
              "-EXE disagrees with the prefix");
    }
    Require(behind.Bytes().empty(), "the search behind a prefix wrote to the file");
    Require(std::memcmp(before.data(), buffer, before.size()) == 0, "the search behind a prefix wrote the buffer");
    Require(behind.Reads <= 40, "the search behind a prefix reads without bound");
    ctx.Scan = detected;
  }

  // The handler searches for an ARJ header only where no signature of the
  // table claimed the file.
  const ArchiveFormat* claimed = nullptr;
  if (ClaimBySignature(buffer, scan.BytesRead, claimed) != Claim::None) return 0;
  int64_t found = start;
  if (FindArjHeader(file, ctx, found)) {
    Require(found >= 0 && static_cast<size_t>(found) + 100 <= size, "header found too near the end");
    Require(data[found] == 0x60 && data[found + 1] == 0xEA, "found offset is no header id");
    Require(data[found + 10] <= 1, "found header is no file header");
  } else {
    Require(found == start, "a failed search moved the start offset");
  }
  Require(file.Bytes().empty(), "the search wrote to the file");
  Require(file.Reads <= 3 + size / 7680 + 2, "the search reads blocks it does not need");
  return 0;
}
