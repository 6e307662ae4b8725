#include "formats/zip_scanner.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "formats/little_endian.h"
#include "formats/member_steps.h"
#include "formats/zip_extra_field.h"
#include "support/codepage.h"
#include "support/platform.h"

namespace dv {

namespace {

constexpr int32_t kLocalHeaderSize = 30;
constexpr int32_t kCentralHeaderSize = 46;
constexpr int32_t kEndRecordSize = 22;
// The end record plus the longest comment it can announce.
constexpr int64_t kEndRecordReach = kEndRecordSize + 65535;
constexpr uint8_t kDirectoryAttr = 0x10;
// A Unix file mode in the high 16 bits of the external attributes.
constexpr uint32_t kUnixTypeMask = 0xF000, kUnixDirectory = 0x4000;
// A 32-bit size or offset that says its value stands in the zip64 field.
constexpr uint32_t kInZip64 = 0xFFFFFFFF;
constexpr uint16_t kFlagDataDescriptor = 0x0008;
constexpr uint16_t kFlagUtf8Name = 0x0800;
constexpr uint8_t kMadeOnUnix = 3;  // the high byte of "version made by"

// Every record begins with "PK" and two bytes that tell its kind.
constexpr int kOffKind = 2;
// Local file header.
constexpr int kOffLocalFlags = 6, kOffLocalPacked = 18, kOffLocalUnpacked = 22, kOffLocalNameLength = 26;
constexpr int kOffLocalExtraLength = 28;
// Central directory file header.
constexpr int kOffCentralMadeOn = 5, kOffCentralFlags = 8, kOffCentralTime = 12, kOffCentralDate = 14;
constexpr int kOffCentralNameLength = 28, kOffCentralExtraLength = 30, kOffCentralCommentLength = 32;
constexpr int kOffCentralAttr = 38;
// End of central directory record.
constexpr int kOffEndDirectorySize = 12;
// The zip64 end record's locator, which stands right before the end record,
// and the zip64 end record.
constexpr int32_t kLocatorSize = 20, kZip64EndSize = 56;
constexpr int kOffLocatorRecord = 8;
constexpr int kOffZip64DirectorySize = 40;

uint64_t Quad(const uint8_t* p) { return Long(p) | static_cast<uint64_t>(Long(p + 4)) << 32; }

bool IsKind(const uint8_t* record, uint8_t first, uint8_t second) {
  return record[kOffKind] == first && record[kOffKind + 1] == second;
}

void ReportReadError(ScanContext& ctx, int64_t position, int error) {
  ctx.Out->WriteLine("Error during Read Pos : " + std::to_string(position) + " IO : " + std::to_string(error));
}

// A name in UTF-8 (bit 11, or a Unicode path field) replaces `name` in 850;
// a text that is no UTF-8 leaves the name as stored.
void TakeUtf8Name(const std::string& utf8, std::string& name) {
  if (IsMultiByteUtf8(utf8)) {
    name = Cp850FromUtf8(utf8);
  } else if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; })) {
    name = utf8;
  }
}

// The member's name in 850, from the stored bytes of which `nameBytes` were
// read and the Unicode path field, if any.
void MakeZipName(const uint8_t* header, const uint8_t* stored, int32_t nameBytes, const ZipExtras& extras,
                 std::string& name) {
  name.assign(reinterpret_cast<const char*>(stored), static_cast<size_t>(nameBytes));
  // Info-ZIP's zip on Linux stores the names as the system has them, UTF-8,
  // and marks them neither way; unzip, lsar and 7-Zip read them as UTF-8.
  if (Word(header + kOffCentralFlags) & kFlagUtf8Name) {
    TakeUtf8Name(name, name);
  } else if (extras.UnicodeName != nullptr) {
    TakeUtf8Name(std::string(reinterpret_cast<const char*>(extras.UnicodeName), extras.UnicodeNameSize), name);
  } else if (header[kOffCentralMadeOn] == kMadeOnUnix && IsMultiByteUtf8(name)) {
    name = Cp850FromUtf8(name);
  }
}

// A folder: DOS attribute 0x10, a Unix directory mode from a Unix archiver,
// or a name that ends in a separator, as every archiver writes one.
bool IsDirectoryEntry(const uint8_t* header, uint16_t nameLength, uint8_t lastNameByte) {
  if (header[kOffCentralAttr] & kDirectoryAttr) return true;
  if (header[kOffCentralMadeOn] == kMadeOnUnix &&
      ((Long(header + kOffCentralAttr) >> 16) & kUnixTypeMask) == kUnixDirectory)
    return true;
  return nameLength > 0 && (lastNameByte == '/' || lastNameByte == '\\');
}

// The member step for the central directory file header at `header`, of
// which `present` bytes were read; `lastNameByte` is the stored name's last
// byte (0 for an empty name or one cut by the end of the file). `name` is
// the scan's own buffer, kept from member to member so that a long name
// costs no allocation.
void EvaluateZipEntry(ScanContext& ctx, const uint8_t* header, int32_t present, uint8_t lastNameByte,
                      std::string& name, PackedDateTime& newest) {
  const uint16_t nameLength = Word(header + kOffCentralNameLength);
  // A name cut short by the end of the file holds only the bytes the file has.
  const uint8_t* stored = header + kCentralHeaderSize;
  const int32_t nameBytes = std::min<int32_t>(nameLength, present - kCentralHeaderSize);
  // Of the extra field only what lies inside this header and was read.
  const int32_t extraStart = kCentralHeaderSize + nameLength;
  const int32_t extraBytes = std::min<int32_t>(Word(header + kOffCentralExtraLength), present - extraStart);
  const ZipExtras extras = extraBytes > 0 ? ReadZipExtras(header + extraStart, static_cast<size_t>(extraBytes),
                                                          stored, nameLength)
                                          : ZipExtras();
  // The DOS fields hold the creator's local time; an exact moment, where the
  // archiver kept one, is shown in the zone of the run.
  const PackedDateTime dateTime =
      extras.HasTime
          ? PackedFromUnixTime(extras.UnixTime)
          : static_cast<PackedDateTime>(static_cast<uint32_t>(Word(header + kOffCentralDate)) << 16 |
                                        Word(header + kOffCentralTime));
  if (!IsPlausibleDate(ctx, dateTime)) return;
  const bool directory = IsDirectoryEntry(header, nameLength, lastNameByte);
  // Most members of a big archive are neither listed nor the newest so far.
  if (NameIsLookedAt(ctx, dateTime, newest, directory))
    MakeZipName(header, stored, nameBytes, extras, name);
  else
    name.clear();
  ListMember(ctx, name, dateTime);
  if (directory) {
    CountDirectory(ctx);
    return;
  }
  if (IsIgnored(ctx, name)) return;
  CountMember(ctx, name, dateTime, newest);
}

// A record is examined in a read of up to 8 KiB, of which the walk looks at
// the header, and for a central header (or a local one whose size stands in
// its zip64 field) the name and the extra field behind it. Only that much is
// fetched (`present` bytes, where the returned pointer shows them): first
// the header and a short name, then the rest where the lengths ask for it;
// left where the file holds them when it can lend them, copied into the
// scan's buffer otherwise. The `count` is the one the whole read would give,
// so every decision made on it stays the same.
constexpr int32_t kFirstRecordBytes = kCentralHeaderSize + 80;

// Members longer than this are stepped over with a fetch of the next
// header alone, not of a window that holds mostly their data: one small read
// costs less than copying what is passed over.
constexpr int64_t kSparseStride = 8 * 1024;

// How much of the record at `record` (of which `got` bytes are present) the
// walk looks at.
int32_t RecordBytesWanted(const uint8_t* record, int32_t got) {
  if (got < kFirstRecordBytes) return got;
  int32_t wanted = got;
  if (IsKind(record, 1, 2)) {
    wanted = kCentralHeaderSize + Word(record + kOffCentralNameLength) + Word(record + kOffCentralExtraLength);
  } else if (IsKind(record, 3, 4) && Long(record + kOffLocalPacked) == kInZip64) {
    wanted = kLocalHeaderSize + Word(record + kOffLocalNameLength) + Word(record + kOffLocalExtraLength);
  }
  return std::min<int32_t>(kReadBufferSize, wanted);
}

const uint8_t* ReadRecord(ScanContext& ctx, ByteFile& archive, int64_t position, int64_t size, int32_t& count,
                          int32_t& present) {
  int32_t got = 0;
  const uint8_t* record = archive.Lend(kFirstRecordBytes, got);
  const bool lent = record != nullptr;
  if (!lent) {
    record = ctx.Buffer;
    got = archive.Read(ctx.Buffer, kFirstRecordBytes);
  }
  const int32_t wanted = RecordBytesWanted(record, got);
  if (wanted > got && lent) {
    // Lent again from the record's start, so that all of it lies in one piece.
    archive.Seek(position);
    record = archive.Lend(wanted, got);
    if (record == nullptr) {
      record = ctx.Buffer;
      got = archive.Read(ctx.Buffer, wanted);
    }
  } else if (wanted > got) {
    got += archive.Read(ctx.Buffer + got, wanted - got);
  }
  present = got;
  count = got < kFirstRecordBytes ? got
                                  : static_cast<int32_t>(std::min<int64_t>(kReadBufferSize, size - position));
  return record;
}

// The stored name's last byte of the central header at `record`, of which
// `present` bytes were read; 0 for an empty name. A name that reaches past
// them (one of kilobytes) has it read by itself, after the record was copied
// into the scan's buffer if it was lent, as that read may move the window.
// The file's position is left wherever; the walk moves on by itself.
uint8_t LastNameByte(ScanContext& ctx, ByteFile& archive, const uint8_t*& record, int32_t present,
                     int64_t position) {
  const int32_t nameLength = Word(record + kOffCentralNameLength);
  if (nameLength == 0) return 0;
  const int32_t last = kCentralHeaderSize + nameLength - 1;
  if (last < present) return record[last];
  if (record != ctx.Buffer) {
    std::memmove(ctx.Buffer, record, static_cast<size_t>(present));
    record = ctx.Buffer;
  }
  uint8_t byte = 0;
  archive.Seek(position + last);
  archive.Read(&byte, 1);
  archive.TakeError();
  return byte;
}

// The compressed size of the local header at `record` (`present` bytes of
// it read): from its zip64 field where the header says 0xFFFFFFFF. False
// when the size cannot be known there.
bool LocalPackedSize(const uint8_t* record, int32_t present, uint64_t& packed) {
  packed = Long(record + kOffLocalPacked);
  if (packed != kInZip64) return true;
  const int32_t extraStart = kLocalHeaderSize + Word(record + kOffLocalNameLength);
  const int32_t extraBytes = std::min<int32_t>(Word(record + kOffLocalExtraLength), present - extraStart);
  if (extraBytes <= 0) return false;
  const ZipExtras extras = ReadZipExtras(record + extraStart, static_cast<size_t>(extraBytes), nullptr, 0);
  Zip64Wanted wanted;
  wanted.Size = Long(record + kOffLocalUnpacked) == kInZip64;
  wanted.Compressed = true;
  return ReadZip64Value(extras, wanted, Zip64Value::Compressed, packed, true);
}

enum class Lookup { Found, Missing, ReadFailed };

// Finds the end of central directory record, searching backwards from
// fileSize over the reach of the longest comment, never below `floor`.
// The buffer is used in blocks that overlap by the record's size less one,
// so that every complete record lies whole in some block.
Lookup FindEndRecord(ScanContext& ctx, ByteFile& archive, int64_t floor, int64_t fileSize, int64_t& record,
                     uint32_t& directorySize, int64_t& failedAt, int& error) {
  const int64_t lowest = std::max(floor, fileSize - kEndRecordReach);
  int64_t blockEnd = fileSize;
  while (blockEnd - lowest >= kEndRecordSize) {
    const int64_t blockStart = std::max(lowest, blockEnd - kReadBufferSize);
    archive.Seek(blockStart);
    const int32_t count = archive.Read(ctx.Buffer, static_cast<int32_t>(blockEnd - blockStart));
    error = archive.TakeError();
    if (error != 0) {
      failedAt = blockStart;
      return Lookup::ReadFailed;
    }
    for (int32_t i = count - kEndRecordSize; i >= 0; --i) {
      const uint8_t* p = ctx.Buffer + i;
      if (p[0] == 'P' && p[1] == 'K' && IsKind(p, 5, 6)) {
        record = blockStart + i;
        directorySize = Long(p + kOffEndDirectorySize);
        return Lookup::Found;
      }
    }
    if (blockStart == lowest) break;
    blockEnd = blockStart + kEndRecordSize - 1;
  }
  return Lookup::Missing;
}

// Where the central directory ends and how long it is, for the end record
// at `record` whose classic size is `directorySize`: with a zip64 locator
// right before the record, the directory ends where the zip64 end record
// begins, and a size of 0xFFFFFFFF stands there. That record is looked for
// where the locator says, counted from the file's start and from the
// archive's, and right before the locator (where it stands unless it has
// extensible data, or when bytes were put in front of the archive). False:
// the directory cannot be known. `error` is left nonzero on a read error.
bool DirectoryBounds(ByteFile& archive, int64_t floor, int64_t archiveStart, int64_t record,
                     uint32_t directorySize, int64_t& directoryEnd, uint64_t& size, int64_t& failedAt,
                     int& error) {
  directoryEnd = record;
  size = directorySize;
  const int64_t locatorAt = record - kLocatorSize;
  if (locatorAt < floor) return directorySize != kInZip64;
  uint8_t locator[kLocatorSize];
  archive.Seek(locatorAt);
  const int32_t got = archive.Read(locator, kLocatorSize);
  if ((error = archive.TakeError()) != 0) {
    failedAt = locatorAt;
    return false;
  }
  if (got < kLocatorSize || locator[0] != 'P' || locator[1] != 'K' || !IsKind(locator, 6, 7))
    return directorySize != kInZip64;
  const uint64_t told = Quad(locator + kOffLocatorRecord);
  const int64_t candidates[] = {
      told <= static_cast<uint64_t>(locatorAt) ? static_cast<int64_t>(told) : -1,
      told <= static_cast<uint64_t>(locatorAt - archiveStart) ? archiveStart + static_cast<int64_t>(told) : -1,
      locatorAt - kZip64EndSize};
  for (const int64_t at : candidates) {
    if (at < floor || at + kZip64EndSize > locatorAt) continue;
    uint8_t end[kZip64EndSize];
    archive.Seek(at);
    const int32_t n = archive.Read(end, kZip64EndSize);
    if ((error = archive.TakeError()) != 0) {
      failedAt = at;
      return false;
    }
    if (n < kZip64EndSize || end[0] != 'P' || end[1] != 'K' || !IsKind(end, 6, 6)) continue;
    directoryEnd = at;
    if (directorySize == kInZip64) size = Quad(end + kOffZip64DirectorySize);
    return true;
  }
  return false;  // a locator without its record
}

// A local header whose sizes follow its data (or stand in a zip64 field it
// lacks) cannot be stepped over; the walk goes on at the central directory,
// which ends where the end record, or the zip64 end record, begins. False:
// no central directory to be found behind `position`.
bool JumpToCentralDirectory(ScanContext& ctx, ByteFile& archive, int64_t archiveStart, int64_t& position,
                            int64_t fileSize, bool& readFailed) {
  int64_t record = 0, failedAt = 0;
  uint32_t directorySize = 0;
  int error = 0;
  const int64_t floor = position + kLocalHeaderSize;
  switch (FindEndRecord(ctx, archive, floor, fileSize, record, directorySize, failedAt, error)) {
    case Lookup::ReadFailed:
      ReportReadError(ctx, failedAt, error);
      readFailed = true;
      return false;
    case Lookup::Missing:
      return false;
    case Lookup::Found:
      break;
  }
  int64_t directoryEnd = 0;
  uint64_t size = 0;
  if (!DirectoryBounds(archive, floor, archiveStart, record, directorySize, directoryEnd, size, failedAt, error)) {
    if (error != 0) {
      ReportReadError(ctx, failedAt, error);
      readFailed = true;
    }
    return false;
  }
  if (size >= static_cast<uint64_t>(directoryEnd)) return false;
  const int64_t start = directoryEnd - static_cast<int64_t>(size);
  if (start <= position) return false;  // the walk only moves forward
  uint8_t signature[4] = {0, 0, 0, 0};
  archive.Seek(start);
  const int32_t count = archive.Read(signature, 4);
  error = archive.TakeError();
  if (error != 0) {
    ReportReadError(ctx, start, error);
    readFailed = true;
    return false;
  }
  if (count < 4 || signature[0] != 'P' || signature[1] != 'K' || !IsKind(signature, 1, 2)) return false;
  position = start;
  return true;
}

// Where the central directory says the local headers lie: on a slow disk,
// where stepping from header to header would cost one wait for each, the
// headers ahead of the walk are asked for together (ByteFile::Prefetch), a
// wave at a time, so that the walk finds them fetched. A host drops hints
// beyond what it keeps in flight, hence the waves. Only a hint: the walk
// still reads and decides everything itself.
constexpr int kOffCentralLocalOffset = 42;
constexpr size_t kMostPrefetches = 1 << 16;
constexpr int32_t kHeaderPrefetch = 512;
constexpr size_t kPrefetchWave = 48;

class HeaderPrefetch {
 public:
  // Reads the central directory (the file's position is left wherever);
  // false when it cannot be found.
  bool Find(ScanContext& ctx, ByteFile& archive, int64_t archiveStart, int64_t position, int64_t fileSize);
  // The walk stands at `position`: the next wave is asked for once it has
  // passed half of the last.
  void Reached(ByteFile& archive, int64_t position) {
    while (passed_ < headers_.size() && headers_[passed_] <= position) ++passed_;
    if (issued_ > passed_ + kPrefetchWave / 2) return;
    for (const size_t end = std::min(headers_.size(), passed_ + kPrefetchWave); issued_ < end; ++issued_)
      if (issued_ >= passed_) archive.Prefetch(headers_[issued_], kHeaderPrefetch);
  }

 private:
  std::vector<int64_t> headers_;  // ascending, behind the walk's position when found
  size_t passed_ = 0, issued_ = 0;
};

bool HeaderPrefetch::Find(ScanContext& ctx, ByteFile& archive, int64_t archiveStart, int64_t position,
                          int64_t fileSize) {
  int64_t record = 0, failedAt = 0, directoryEnd = 0;
  uint32_t directorySize = 0;
  uint64_t size = 0;
  int error = 0;
  if (FindEndRecord(ctx, archive, position, fileSize, record, directorySize, failedAt, error) != Lookup::Found ||
      !DirectoryBounds(archive, position, archiveStart, record, directorySize, directoryEnd, size, failedAt,
                       error) ||
      size >= static_cast<uint64_t>(directoryEnd)) {
    archive.TakeError();
    return false;
  }
  int64_t at = directoryEnd - static_cast<int64_t>(size);
  if (at <= position) return false;
  while (at + kCentralHeaderSize <= directoryEnd && headers_.size() < kMostPrefetches) {
    archive.Seek(at);
    const int32_t got =
        archive.Read(ctx.Buffer, static_cast<int32_t>(std::min<int64_t>(kReadBufferSize, directoryEnd - at)));
    if (archive.TakeError() != 0) break;
    int32_t i = 0;
    bool stop = false;
    while (i + kCentralHeaderSize <= got && headers_.size() < kMostPrefetches) {
      const uint8_t* p = ctx.Buffer + i;
      if (p[0] != 'P' || p[1] != 'K' || !IsKind(p, 1, 2)) {
        stop = true;
        break;
      }
      const int32_t length = kCentralHeaderSize + Word(p + kOffCentralNameLength) +
                             Word(p + kOffCentralExtraLength) + Word(p + kOffCentralCommentLength);
      if (i + length > got && i > 0) break;  // read again from its start
      const uint32_t local = Long(p + kOffCentralLocalOffset);
      const int64_t header = archiveStart + static_cast<int64_t>(local);
      if (local != kInZip64 && header > position && header < fileSize) headers_.push_back(header);
      i += length;
    }
    if (stop || i == 0) break;
    at += i;
  }
  std::sort(headers_.begin(), headers_.end());
  return !headers_.empty();
}

}  // namespace

PackedDateTime ScanZip(ByteFile& archive, ScanContext& ctx, int64_t startOffset, int64_t fileSize) {
  PackedDateTime newest = 0;
  std::string name;
  int64_t position = startOffset;  // 64 bits: a sum past 2^32 is simply beyond fileSize
  // The file's own size, asked once: the scan writes nothing, so it stays.
  const int64_t size = archive.Size();
  archive.Seek(startOffset);
  bool active = archive.TakeError() == 0;
  // What the walk fetches: the window while members lie close together,
  // only the header where it steps far, and the central directory in one
  // fetch from its first header to the file's end where that fits.
  bool inDirectory = false;
  // The local headers ahead asked for in waves, once a far step waited.
  bool prefetchLooked = false;
  std::unique_ptr<HeaderPrefetch> prefetch;
  // The file stands at `position` at every turn: each turn ends with a move
  // there.
  while (active && position != size) {
    int32_t count = 0, present = 0;
    const uint8_t* record = ReadRecord(ctx, archive, position, size, count, present);
    const int error = archive.TakeError();
    if (error != 0) {
      ReportReadError(ctx, position, error);
      active = false;
    } else if (position == 0 && (count < 2 || record[0] != 'P' || record[1] != 'K')) {
      active = false;
      ctx.Scan.FormatError = true;
      ctx.Out->WriteLine("Not a vaild PK-File");
    } else if (count >= 4 && IsKind(record, 1, 2)) {
      if (count > kCentralHeaderSize) {
        if (!inDirectory) {
          inDirectory = true;
          archive.SetFetchSize(static_cast<int32_t>(std::min<int64_t>(ByteFile::kMaxFetch, size - position)));
        }
        const uint8_t lastNameByte = LastNameByte(ctx, archive, record, present, position);
        EvaluateZipEntry(ctx, record, present, lastNameByte, name, newest);
        position += int64_t{kCentralHeaderSize} + Word(record + kOffCentralNameLength) +
                    Word(record + kOffCentralExtraLength) + Word(record + kOffCentralCommentLength);
      } else {
        active = false;
      }
    } else if (count >= 4 && IsKind(record, 3, 4)) {
      // The name's length only once the header arrived whole.
      const uint16_t nameLength = count > kLocalHeaderSize ? Word(record + kOffLocalNameLength) : 0;
      uint64_t packed = 0;
      if (nameLength != 0 && record[kLocalHeaderSize] > 0x20) {
        if ((Word(record + kOffLocalFlags) & kFlagDataDescriptor) || !LocalPackedSize(record, present, packed)) {
          bool readFailed = false;
          if (!JumpToCentralDirectory(ctx, archive, startOffset, position, fileSize, readFailed)) {
            active = false;
            if (!readFailed) ctx.Scan.FormatError = true;
          }
        } else if (packed > static_cast<uint64_t>(fileSize)) {
          active = false;  // beyond any file, and beyond what a sum may hold
          ctx.Scan.FormatError = true;
        } else {
          const int64_t stride = int64_t{kLocalHeaderSize} + nameLength + Word(record + kOffLocalExtraLength) +
                                 static_cast<int64_t>(packed);
          position += stride;
          archive.SetFetchSize(stride > kSparseStride ? kFirstRecordBytes : 0);
          // Far-apart headers from a disk that makes each fetch wait: the
          // rest of them are asked for together.
          if (stride > kSparseStride && !prefetchLooked && archive.LastFetchWaited()) {
            prefetchLooked = true;
            prefetch = std::make_unique<HeaderPrefetch>();
            archive.SetFetchSize(0);
            if (!prefetch->Find(ctx, archive, startOffset, position, fileSize)) prefetch.reset();
            archive.SetFetchSize(kFirstRecordBytes);
          }
          if (prefetch) prefetch->Reached(archive, position);
        }
      } else {
        active = false;
      }
    } else {
      active = false;
    }
    if (active) {
      if (position > fileSize) {
        active = false;
        ctx.Scan.FormatError = true;
      } else {
        archive.Seek(position);
        archive.TakeError();
      }
    }
  }
  archive.SetFetchSize(0);
  archive.TakeError();
  return newest;
}

}  // namespace dv
