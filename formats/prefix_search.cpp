#include "formats/prefix_search.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "formats/little_endian.h"

namespace dv {

namespace {

// Self-extractor stubs are far smaller than this; unrar searches further,
// but a headers-only reader keeps to what stubs need.
constexpr int64_t kProgramSearchReach = 1 << 20;
// The search reads the file in steps of this many candidate positions,
// with kValidatorReach bytes behind each for the validators.
constexpr int32_t kSearchStep = 64 * 1024;

// ZIP end of central directory record, and the ZIP64 records it may lean on.
constexpr int32_t kEndSize = 22;
constexpr int64_t kEndReach = kEndSize + 65535;  // the longest comment
constexpr int kEndOffDisk = 4, kEndOffDirectoryDisk = 6, kEndOffEntries = 10, kEndOffDirectorySize = 12,
              kEndOffDirectoryOffset = 16;
constexpr int32_t kLocatorSize = 20;
constexpr int kLocatorOffDisk = 4, kLocatorOffRecord = 8, kLocatorOffDisks = 16;
constexpr int32_t kZip64EndSize = 56;
constexpr int kZip64OffDisk = 16, kZip64OffDirectoryDisk = 20, kZip64OffDirectorySize = 40,
              kZip64OffDirectoryOffset = 48;
constexpr int32_t kCentralHeaderSize = 46;
constexpr int kCentralOffLocalHeader = 42;

bool IsZipRecord(const uint8_t* p, uint8_t first, uint8_t second) {
  return p[0] == 'P' && p[1] == 'K' && p[2] == first && p[3] == second;
}

// Reads up to `count` bytes at `at` into `into`; how many arrived, -1 on an
// error.
int32_t ReadAt(ByteFile& archive, int64_t at, uint8_t* into, int32_t count) {
  archive.Seek(at);
  const int32_t got = archive.Read(into, count);
  return archive.TakeError() == 0 ? got : -1;
}

bool ReadExactAt(ByteFile& archive, int64_t at, uint8_t* into, int32_t count) {
  return ReadAt(archive, at, into, count) == count;
}

// A byte each signature of a row with a validator fixes, looked at first:
// most positions of a program hold none of them.
struct Anchor {
  const ArchiveFormat* Row;
  const Signature* Sig;
  int32_t At;  // from the candidate position
  uint8_t Byte;
};

// The anchors in table order.
std::vector<Anchor> CollectAnchors() {
  std::vector<Anchor> anchors;
  for (const ArchiveFormat* row = kArchiveFormats; row != kArchiveFormats + kArchiveFormatCount; ++row) {
    if (row->Validate == nullptr) continue;
    for (const Signature& sig : row->Signatures) {
      size_t fixed = 0;
      while (fixed < sig.Bytes.size() && sig.Bytes[fixed] == Signature::kAnyByte) ++fixed;
      if (fixed == sig.Bytes.size()) continue;  // no signature, or one of no fixed byte: nothing to search for
      anchors.push_back({row, &sig, sig.At + static_cast<int32_t>(fixed), static_cast<uint8_t>(sig.Bytes[fixed])});
    }
  }
  return anchors;
}

// The first of the positions `from` to `limit` (the window's candidates)
// at which the anchor's byte stands, or `limit`.
int32_t NextHit(const uint8_t* window, int32_t got, int32_t from, int32_t limit, const Anchor& anchor) {
  const int32_t last = std::min(limit, got - anchor.At);
  if (from >= last) return limit;
  if (window[from + anchor.At] == anchor.Byte) return from;  // dense bytes need no call
  const void* hit = std::memchr(window + from + anchor.At, anchor.Byte, static_cast<size_t>(last - from));
  return hit == nullptr ? limit : static_cast<int32_t>(static_cast<const uint8_t*>(hit) - window) - anchor.At;
}

// The first position in the program's first MiB where an archive of a row
// with a validator begins: one of the row's signatures stands there and its
// validator accepts it (the rows asked in the table's order at each
// position); false when there is none or a read fails.
bool SearchBehindProgram(ByteFile& archive, int64_t fileSize, const ArchiveFormat*& format, int64_t& start) {
  static const std::vector<Anchor> anchors = CollectAnchors();  // the table never changes
  if (anchors.empty()) return false;
  std::vector<int32_t> next(anchors.size());  // each anchor's next position in the window
  std::vector<uint8_t> window(static_cast<size_t>(kSearchStep) + kValidatorReach);
  const int64_t end = std::min(fileSize, kProgramSearchReach);
  int32_t kept = 0;  // bytes the previous step read beyond its candidates
  for (int64_t base = 0; base < end; base += kSearchStep) {
    const int32_t more = ReadAt(archive, base + kept, window.data() + kept, static_cast<int32_t>(window.size()) - kept);
    if (more < 0) return false;
    const int32_t got = kept + more;
    if (got <= 0) return false;
    const int32_t candidates = static_cast<int32_t>(std::min<int64_t>({kSearchStep, got, end - base}));
    for (size_t a = 0; a < anchors.size(); ++a) next[a] = NextHit(window.data(), got, 0, candidates, anchors[a]);
    for (;;) {
      const int32_t i = *std::min_element(next.begin(), next.end());
      if (i >= candidates) break;
      const uint8_t* p = window.data() + i;
      const int32_t avail = got - i;
      for (size_t a = 0; a < anchors.size(); ++a) {
        if (next[a] != i || !SignatureMatches(*anchors[a].Sig, p, static_cast<size_t>(avail)) ||
            !anchors[a].Row->Validate(p, avail))
          continue;
        format = anchors[a].Row;
        start = base + i;
        return true;
      }
      for (size_t a = 0; a < anchors.size(); ++a)
        if (next[a] == i) next[a] = NextHit(window.data(), got, i + 1, candidates, anchors[a]);
    }
    if (got <= kSearchStep) return false;
    kept = got - kSearchStep;
    std::memmove(window.data(), window.data() + kSearchStep, static_cast<size_t>(kept));
  }
  return false;
}

// Where the central directory of a ZIP64 archive begins and how long it
// is, by the locator before the end record at `end`, with the bytes in
// front of the ZIP data counted into `prefix`. False: no usable record.
bool Zip64Directory(ByteFile& archive, int64_t end, int64_t& directory, int64_t& directorySize, int64_t& prefix) {
  uint8_t locator[kLocatorSize];
  const int64_t locatorAt = end - kLocatorSize;
  if (locatorAt < 0 || !ReadExactAt(archive, locatorAt, locator, kLocatorSize) || !IsZipRecord(locator, 6, 7))
    return false;
  if (Long(locator + kLocatorOffDisk) != 0 || Long(locator + kLocatorOffDisks) > 1) return false;
  const uint64_t stated = static_cast<uint64_t>(Long(locator + kLocatorOffRecord)) |
                          static_cast<uint64_t>(Long(locator + kLocatorOffRecord + 4)) << 32;
  // Where the locator says, or, with bytes in front, right before the locator.
  uint8_t record[kZip64EndSize];
  int64_t recordAt = -1;
  if (stated <= static_cast<uint64_t>(locatorAt - kZip64EndSize) &&
      ReadExactAt(archive, static_cast<int64_t>(stated), record, kZip64EndSize) && IsZipRecord(record, 6, 6))
    recordAt = static_cast<int64_t>(stated);
  else if (locatorAt >= kZip64EndSize && ReadExactAt(archive, locatorAt - kZip64EndSize, record, kZip64EndSize) &&
           IsZipRecord(record, 6, 6))
    recordAt = locatorAt - kZip64EndSize;
  if (recordAt < 0 || Long(record + kZip64OffDisk) != 0 || Long(record + kZip64OffDirectoryDisk) != 0) return false;
  auto wide = [&](int off) {
    return static_cast<uint64_t>(Long(record + off)) | static_cast<uint64_t>(Long(record + off + 4)) << 32;
  };
  const uint64_t size = wide(kZip64OffDirectorySize), offset = wide(kZip64OffDirectoryOffset);
  if (size > static_cast<uint64_t>(recordAt) || offset > static_cast<uint64_t>(recordAt) - size) return false;
  directorySize = static_cast<int64_t>(size);
  prefix = recordAt - static_cast<int64_t>(offset + size);
  directory = recordAt - directorySize;
  return true;
}

// Checks the end record at `end` (22 bytes in `record`) and finds where the
// ZIP's first local header lies.
bool ZipStartFromEnd(ByteFile& archive, const uint8_t* record, int64_t end, int64_t& start) {
  // A part of a split archive, or one whose directory lies on another disk.
  if (Word(record + kEndOffDisk) != 0 || Word(record + kEndOffDirectoryDisk) != 0) return false;
  int64_t directory = 0, directorySize = 0, prefix = 0;
  const uint32_t size = Long(record + kEndOffDirectorySize), offset = Long(record + kEndOffDirectoryOffset);
  if (size == 0xFFFFFFFF || offset == 0xFFFFFFFF || Word(record + kEndOffEntries) == 0xFFFF) {
    if (!Zip64Directory(archive, end, directory, directorySize, prefix)) return false;
  } else {
    // The directory ends where the end record begins; what the offsets
    // miss of that lies in front of the ZIP data.
    if (size > end || offset > end - size) return false;
    directorySize = size;
    directory = end - directorySize;
    prefix = directory - offset;
  }
  if (directorySize < kCentralHeaderSize) return false;
  uint8_t central[kCentralHeaderSize];
  if (!ReadExactAt(archive, directory, central, kCentralHeaderSize) || !IsZipRecord(central, 1, 2)) return false;
  // A ZIP64 member keeps its real offset in an extra field; such a first
  // member lies at the ZIP data's start.
  const uint32_t local = Long(central + kCentralOffLocalHeader);
  start = local == 0xFFFFFFFF ? prefix : prefix + local;
  uint8_t signature[4];
  return start >= 0 && start < directory && ReadExactAt(archive, start, signature, 4) &&
         IsZipRecord(signature, 3, 4);
}

// A ZIP behind any prefix, by the end record nearest the file's end, as
// unzip takes it; its fields must lead to a local header.
bool LocateZipByEndRecord(ByteFile& archive, int64_t fileSize, int64_t& start) {
  const int64_t lowest = std::max<int64_t>(0, fileSize - kEndReach);
  const int32_t length = static_cast<int32_t>(fileSize - lowest);
  if (length < kEndSize) return false;
  std::vector<uint8_t> tail(static_cast<size_t>(length));
  if (!ReadExactAt(archive, lowest, tail.data(), length)) return false;
  for (int32_t i = length - kEndSize; i >= 0; --i) {
    const uint8_t* p = tail.data() + i;
    if (IsZipRecord(p, 5, 6)) return ZipStartFromEnd(archive, p, lowest + i, start);
  }
  return false;
}

}  // namespace

bool FindArchiveBehindPrefix(ByteFile& archive, ScanContext& ctx, int64_t fileSize, const ArchiveFormat*& format) {
  ArchiveScan& scan = ctx.Scan;
  int64_t start = 0;
  bool zip = false;
  if (!(scan.ProgramPrefix && SearchBehindProgram(archive, fileSize, format, start))) {
    if (!LocateZipByEndRecord(archive, fileSize, start)) return false;
    format = FormatByName("zip");
    zip = true;
  }
  if (format == nullptr || start > std::numeric_limits<decltype(scan.StartOffset)>::max()) return false;
  scan.StartOffset = static_cast<decltype(scan.StartOffset)>(start);
  scan.ZipBehindPrefix = zip;
  if (scan.ProgramPrefix) scan.SelfExtracting = true;
  return true;
}

}  // namespace dv
