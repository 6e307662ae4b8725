#include "formats/cab_scanner.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "formats/little_endian.h"
#include "formats/member_steps.h"
#include "support/codepage.h"
#include "support/platform.h"

namespace dv {

namespace {

// CFHEADER.
constexpr int32_t kHeaderSize = 36;
constexpr int kOffReserved1 = 4, kOffCabinetSize = 8, kOffFilesOffset = 16, kOffVersionMajor = 25;
constexpr int kOffFolders = 26, kOffFiles = 28, kOffFlags = 30;
// Present with kFlagReserve only: the reserve sizes of the header, of each
// folder entry and of each data block.
constexpr int kOffHeaderReserve = 36, kOffFolderReserve = 38;
constexpr int32_t kReserveFieldsSize = 4;
constexpr uint16_t kFlagPrevious = 0x0001, kFlagNext = 0x0002, kFlagReserve = 0x0004;
constexpr uint16_t kKnownFlags = kFlagPrevious | kFlagNext | kFlagReserve;
constexpr uint32_t kHeaderReserveLimit = 60000;
constexpr int32_t kFolderSize = 8;
// CFFILE: the fixed part, then the name up to its NUL.
constexpr int32_t kEntrySize = 16;
constexpr int kOffEntryFolder = 8, kOffEntryDate = 10, kOffEntryTime = 12, kOffEntryAttr = 14;
constexpr uint16_t kFolderContinuedFromPrevious = 0xFFFD, kFolderContinuedInNext = 0xFFFE,
                   kFolderContinuedBothWays = 0xFFFF;
constexpr uint16_t kAttrUtf8Name = 0x80;
// Cabinet writers keep names and the set's strings near 256 bytes; a longer
// run without its NUL is no name.
constexpr int32_t kStringLimit = 1024;

// The cabinet's bytes through the scan's buffer, a block at a time, never
// beyond `end` (the cabinet's end or the file's, the nearer).
class CabinetBytes {
 public:
  CabinetBytes(ByteFile& file, uint8_t* buffer, int64_t end) : file_(file), buffer_(buffer), end_(end) {}

  // The `count` bytes at `at`, or nullptr when they lie beyond the end or
  // the read fails (Failed then tells).
  const uint8_t* At(int64_t at, int32_t count) {
    if (at >= base_ && at - base_ + count <= got_) return buffer_ + (at - base_);
    if (!Fill(at)) return nullptr;
    return count <= got_ ? buffer_ : nullptr;
  }

  // The length of the NUL-ended string at `at` (the NUL not counted), or -1
  // when no NUL follows within kStringLimit bytes and the end. The bytes
  // from `keep` (at most a few before `at`) stay held with it.
  int32_t StringAt(int64_t at, int64_t keep) {
    if (keep < base_ || at > base_ + got_) {
      if (!Fill(keep)) return -1;
    }
    int32_t length = Find(at);
    // Too few bytes held to tell: a read from `keep` holds the whole limit
    // unless the end comes sooner.
    if (length < 0 && base_ + got_ < std::min(end_, at + kStringLimit + 1) && base_ != keep) {
      if (!Fill(keep)) return -1;
      length = Find(at);
    }
    return length;
  }

  // Keeps to the first `end` bytes from here on (the cabinet's own size,
  // known once its header is read).
  void Limit(int64_t end) {
    end_ = std::min(end_, end);
    got_ = static_cast<int32_t>(std::max<int64_t>(0, std::min<int64_t>(got_, end_ - base_)));
  }

  const uint8_t* Held(int64_t at) const { return buffer_ + (at - base_); }
  bool Failed() const { return failed_; }

 private:
  bool Fill(int64_t at) {
    if (at < 0 || at > end_) return false;
    file_.Seek(at);
    got_ = file_.Read(buffer_, static_cast<int32_t>(std::min<int64_t>(kReadBufferSize, end_ - at)));
    base_ = at;
    if (file_.TakeError() != 0) {
      failed_ = true;
      got_ = 0;
      return false;
    }
    return true;
  }

  int32_t Find(int64_t at) const {
    const int32_t from = static_cast<int32_t>(at - base_);
    const int32_t span = std::min(got_ - from, kStringLimit + 1);
    if (span <= 0) return -1;
    const void* nul = std::memchr(buffer_ + from, 0, static_cast<size_t>(span));
    return nul == nullptr ? -1 : static_cast<int32_t>(static_cast<const uint8_t*>(nul) - (buffer_ + from));
  }

  ByteFile& file_;
  uint8_t* buffer_;
  int64_t end_;
  int64_t base_ = 0;
  int32_t got_ = 0;
  bool failed_ = false;
};

// A name flagged as UTF-8 in 850, as ZIP's UTF-8 names are; a flagged name
// that is no UTF-8 stays as stored.
void MakeCabName(const uint8_t* stored, int32_t length, uint16_t attr, std::string& name) {
  name.assign(reinterpret_cast<const char*>(stored), static_cast<size_t>(length));
  if ((attr & kAttrUtf8Name) && IsMultiByteUtf8(name)) name = Cp850FromUtf8(name);
}

void EntryStep(ScanContext& ctx, const uint8_t* entry, int32_t nameLength, std::string& name,
               PackedDateTime& newest) {
  // DOS date and time, the creator's local time.
  const PackedDateTime date = static_cast<PackedDateTime>(static_cast<uint32_t>(Word(entry + kOffEntryDate)) << 16 |
                                                          Word(entry + kOffEntryTime));
  if (!IsPlausibleDate(ctx, date)) return;
  const uint16_t attr = Word(entry + kOffEntryAttr);
  const bool directory = (attr & kAttrDirectory) != 0;
  if (NameIsLookedAt(ctx, date, newest, directory))
    MakeCabName(entry + kEntrySize, nameLength, attr, name);
  else
    name.clear();
  ListMember(ctx, name, date);
  if (directory) {
    CountDirectory(ctx);
    return;
  }
  if (IsIgnored(ctx, name)) return;
  CountMember(ctx, name, date, newest);
}

// The rest of a file begun in an earlier cabinet: it dates the cabinet
// that holds its start and is listed there, but it is part of a file here
// too, so that a cabinet in the middle of a set is no suspect without files.
void ContinuationStep(ScanContext& ctx, const uint8_t* entry, int32_t nameLength, std::string& name) {
  const PackedDateTime date = static_cast<PackedDateTime>(static_cast<uint32_t>(Word(entry + kOffEntryDate)) << 16 |
                                                          Word(entry + kOffEntryTime));
  const uint16_t attr = Word(entry + kOffEntryAttr);
  if (!IsPlausibleDate(ctx, date) || (attr & kAttrDirectory)) return;
  const std::vector<std::string>* list = ctx.Rules.IgnoreList;
  if (list != nullptr && !list->empty()) {
    MakeCabName(entry + kEntrySize, nameLength, attr, name);
    if (IsIgnored(ctx, name)) return;
  }
  ++ctx.Scan.FileCount;
}

}  // namespace

PackedDateTime ScanCab(ByteFile& archive, ScanContext& ctx, int64_t startOffset, int64_t fileSize) {
  PackedDateTime newest = 0;
  if (startOffset < 0 || startOffset > fileSize) {
    ctx.Scan.FormatError = true;
    return 0;
  }
  const int64_t inFile = fileSize - startOffset;
  CabinetBytes bytes(archive, ctx.Buffer, fileSize);
  const uint8_t* header = bytes.At(startOffset, kHeaderSize);
  if (header == nullptr || Long(header + kOffReserved1) != 0 || Long(header + kOffCabinetSize) < kHeaderSize) {
    ctx.Scan.FormatError = true;
    return 0;
  }
  const uint32_t cabinetSize = Long(header + kOffCabinetSize);
  const uint32_t filesOffset = Long(header + kOffFilesOffset);
  const uint16_t folders = Word(header + kOffFolders);
  const uint16_t files = Word(header + kOffFiles);
  const uint16_t flags = Word(header + kOffFlags);
  // A cabinet longer than the file was cut: what the file still holds is
  // walked, and the cabinet is damaged.
  if (cabinetSize > inFile) ctx.Scan.FormatError = true;
  bytes.Limit(startOffset + std::min<int64_t>(cabinetSize, inFile));
  if (filesOffset >= cabinetSize || folders == 0 || files == 0) {
    ctx.Scan.FormatError = true;
    return 0;
  }
  // The reserved areas and the set's names lie between the header and the
  // folder entries; each is skipped by its size.
  int64_t pos = startOffset + kHeaderSize;
  uint32_t folderReserve = 0;
  if (flags & kFlagReserve) {
    const uint8_t* sizes = bytes.At(startOffset, kHeaderSize + kReserveFieldsSize);
    if (sizes == nullptr || Word(sizes + kOffHeaderReserve) > kHeaderReserveLimit) {
      ctx.Scan.FormatError = true;
      return 0;
    }
    folderReserve = sizes[kOffFolderReserve];
    pos += kReserveFieldsSize + Word(sizes + kOffHeaderReserve);
  }
  const int strings = ((flags & kFlagPrevious) ? 2 : 0) + ((flags & kFlagNext) ? 2 : 0);
  for (int i = 0; i < strings; ++i) {
    const int32_t length = bytes.StringAt(pos, pos);
    if (length < 0) {
      ctx.Scan.FormatError = true;
      return 0;
    }
    pos += length + 1;
  }
  // File entries laid over the folder entries, or flags no writer sets:
  // the header does not hold together, though its entries may be read.
  const int64_t foldersEnd = pos + static_cast<int64_t>(folders) * (kFolderSize + folderReserve);
  if (startOffset + filesOffset < foldersEnd || (flags & ~kKnownFlags) != 0) ctx.Scan.FormatError = true;

  std::string name;
  pos = startOffset + filesOffset;
  for (uint32_t i = 0; i < files; ++i) {
    const int32_t nameLength = bytes.At(pos, kEntrySize) != nullptr ? bytes.StringAt(pos + kEntrySize, pos) : -1;
    if (nameLength < 0) {
      ctx.Scan.FormatError = true;  // cut, a name without its end, or a read that failed
      break;
    }
    const uint8_t* entry = bytes.Held(pos);
    const uint16_t folder = Word(entry + kOffEntryFolder);
    if (folder == kFolderContinuedFromPrevious || folder == kFolderContinuedBothWays) {
      ContinuationStep(ctx, entry, nameLength, name);
    } else if (folder != kFolderContinuedInNext && folder >= folders) {
      ctx.Scan.FormatError = true;  // no folder of this cabinet: the entry is passed over
    } else {
      EntryStep(ctx, entry, nameLength, name, newest);
    }
    pos += kEntrySize + nameLength + 1;
  }
  if (bytes.Failed()) ctx.Scan.FormatError = true;
  return newest;
}

bool IsCabStart(const uint8_t* p, int32_t avail) {
  if (avail < kHeaderSize || std::memcmp(p, "MSCF", 4) != 0 || Long(p + kOffReserved1) != 0 ||
      p[kOffVersionMajor] != 1)
    return false;
  const uint32_t cabinetSize = Long(p + kOffCabinetSize);
  const uint32_t filesOffset = Long(p + kOffFilesOffset);
  const uint16_t folders = Word(p + kOffFolders);
  const uint16_t flags = Word(p + kOffFlags);
  if (folders == 0 || Word(p + kOffFiles) == 0 || (flags & ~kKnownFlags) != 0 || filesOffset >= cabinetSize)
    return false;
  uint64_t least = kHeaderSize;
  uint32_t folderReserve = 0;
  if (flags & kFlagReserve) {
    if (avail < kHeaderSize + kReserveFieldsSize || Word(p + kOffHeaderReserve) > kHeaderReserveLimit) return false;
    folderReserve = p[kOffFolderReserve];
    least += kReserveFieldsSize + Word(p + kOffHeaderReserve);
  }
  least += static_cast<uint64_t>(folders) * (kFolderSize + folderReserve);
  if (filesOffset < least) return false;
  // The first entry, where it was offered: a folder of this cabinet or a
  // continuation.
  if (filesOffset + kEntrySize <= static_cast<uint32_t>(avail)) {
    const uint16_t folder = Word(p + filesOffset + kOffEntryFolder);
    if (folder < kFolderContinuedFromPrevious && folder >= folders) return false;
  }
  return true;
}

}  // namespace dv
