#include "formats/rar5_scanner.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "formats/little_endian.h"
#include "formats/member_steps.h"
#include "formats/rar5_fields.h"
#include "support/codepage.h"
#include "support/crc32.h"
#include "support/platform.h"
#include "support/text.h"

namespace dv {

namespace {

// Every header: CRC-32, its size (a variable-length integer of at most three
// bytes, so below 2 MiB), then the type, the flags and the rest.
constexpr int32_t kCrcSize = 4;
constexpr size_t kSizeFieldLimit = 3;
// The smallest header: CRC, one size byte, type and flags.
constexpr int32_t kSmallestHeader = kCrcSize + 3;
// What the walk reads first of every header: a file header with a name of
// a hundred bytes and its time record fit.
constexpr int32_t kFirstRead = 256;

constexpr uint64_t kTypeFile = 2, kTypeEncryption = 4, kTypeEnd = 5;
constexpr uint64_t kFlagExtra = 0x0001, kFlagData = 0x0002;

constexpr uint64_t kFileDirectory = 0x0001, kFileUnixTime = 0x0002, kFileCrc = 0x0004;
// Longer names are cut here: far more than any file system allows, and it
// keeps a name inside the buffer's first read.
constexpr uint64_t kNameLimit = 2048;

constexpr uint64_t kRecordTime = 3;
constexpr uint64_t kTimeUnix = 0x0001, kTimeModified = 0x0002;
constexpr uint64_t kTicksPerSecond = 10000000;  // FILETIME counts 100 ns
constexpr int64_t kSeconds1601To1970 = 11644473600;

// Where a header lies: `Total` bytes from its CRC on, of which the size
// field takes `SizeBytes`.
struct HeaderFrame {
  uint32_t Crc = 0;
  size_t SizeBytes = 0;
  uint64_t Total = 0;
};

// The CRC and size at `at` (`count` bytes there); false when they are
// broken or cut.
bool ReadFrame(const uint8_t* at, size_t count, HeaderFrame& frame) {
  if (count < static_cast<size_t>(kCrcSize) + 1) return false;
  Rar5Fields size(at + kCrcSize, std::min(count - kCrcSize, kSizeFieldLimit));
  const uint64_t headerSize = size.Vint();
  if (!size.Ok() || headerSize == 0) return false;
  frame.Crc = Long(at);
  frame.SizeBytes = size.At();
  frame.Total = kCrcSize + frame.SizeBytes + headerSize;
  return true;
}

// The fields of a file header the member step looks at.
struct FileFields {
  bool Directory = false;
  bool HasTime = false;
  int64_t Seconds = 0;  // Unix time, UTC
  const uint8_t* Name = nullptr;  // UTF-8, inside the buffer
  size_t NameSize = 0;             // the part that is used
  uint64_t StoredNameSize = 0;
  // Where the extra area lies, counted from the header's CRC.
  uint64_t ExtraAt = 0, ExtraSize = 0;
};

// The modification time of a file time record (its type already read), in
// Unix seconds; false when the record has none.
bool RecordTime(Rar5Fields& record, int64_t& time) {
  const uint64_t flags = record.Vint();
  if (!(flags & kTimeModified)) return false;
  int64_t seconds = 0;
  if (flags & kTimeUnix) {
    seconds = record.U32();
  } else {
    const uint64_t ticks = record.U64();
    if (ticks == 0) return false;  // Windows' mark for a time not set
    seconds = static_cast<int64_t>(ticks / kTicksPerSecond) - kSeconds1601To1970;
  }
  if (!record.Ok()) return false;
  time = seconds;
  return true;
}

// The file time record of an extra area, where there is one, replaces the
// header's own time. Records end at one whose size is 0 or runs past the area.
void ReadExtraArea(const uint8_t* extra, size_t size, FileFields& file) {
  Rar5Fields area(extra, size);
  while (area.Left() > 0) {
    const uint64_t recordSize = area.Vint();
    if (!area.Ok() || recordSize == 0 || recordSize > area.Left()) return;
    Rar5Fields record(area.Here(), static_cast<size_t>(recordSize));
    area.Skip(recordSize);
    if (record.Vint() == kRecordTime) {
      int64_t time = 0;
      if (RecordTime(record, time)) {
        file.HasTime = true;
        file.Seconds = time;
      }
      return;
    }
  }
}

// The fields behind a file header's type and flags; false when they run past
// the header (or past `fields`, the header's bytes in the buffer).
bool ReadFileFields(Rar5Fields& fields, uint64_t flags, FileFields& file) {
  if (flags & kFlagExtra) file.ExtraSize = fields.Vint();
  if (flags & kFlagData) fields.Vint();
  const uint64_t fileFlags = fields.Vint();
  fields.Vint();  // unpacked size
  fields.Vint();  // attributes
  if (fileFlags & kFileUnixTime) {
    file.HasTime = true;
    file.Seconds = fields.U32();
  }
  if (fileFlags & kFileCrc) fields.U32();
  fields.Vint();  // compression
  fields.Vint();  // host system
  const uint64_t nameSize = fields.Vint();
  if (!fields.Ok()) return false;
  file.Directory = fileFlags & kFileDirectory;
  file.StoredNameSize = nameSize;
  file.Name = fields.Here();
  file.NameSize = static_cast<size_t>(std::min<uint64_t>({nameSize, kNameLimit, fields.Left()}));
  return true;
}

void MakeName(const FileFields& file, std::string& name) {
  name.clear();
  AppendCp850FromUtf8(reinterpret_cast<const char*>(file.Name), file.NameSize, name);
}

// What the walk knows of the members' times so far.
struct TimesSeen {
  PackedDateTime Newest = 0;  // the newest counted file's date
  int64_t NewestSeconds = 0;  // and its Unix time
  bool AnyPlausible = false;
  int64_t EarliestPlausible = 0;  // the Unix time of the earliest plausible member
};

// Two days: more than the local offsets of one zone have ever differed
// since 1980 (Samoa moved by 24 hours), so a moment that many seconds later
// than another is later on every local clock too.
constexpr int64_t kZoneMargin = 2 * 86400;

// The member step: a member without a time is listed without one and not
// counted; the others in the order ZIP's members take, the line as RAR's
// older format writes it, with no blank between name and date. The UTC time
// is brought to the zone of the run, which costs more than the rest of the
// step, unless the member lies days after a plausible member and days
// before the newest: it is then plausible and not the newest, whatever the
// zone.
void FileStep(ScanContext& ctx, const FileFields& file, bool nameMade, std::string& name, TimesSeen& seen) {
  if (!file.HasTime) {
    if (ctx.Rules.Verbose) {
      if (!nameMade) MakeName(file, name);
      ctx.Out->WriteLine(UpperCaseUmlaut(name));
    }
    return;
  }
  const int64_t seconds = file.Seconds;
  if (!ctx.Rules.Verbose && seen.Newest != 0 && seen.EarliestPlausible + kZoneMargin < seconds &&
      seconds + kZoneMargin < seen.NewestSeconds) {
    if (file.Directory) {
      CountDirectory(ctx);
      return;
    }
    if (!nameMade) {
      if (NameIsLookedAt(ctx, seen.Newest, seen.Newest, false))
        MakeName(file, name);
      else
        name.clear();
    }
    if (IsIgnored(ctx, name)) return;
    // Counted with the newest date, which it does not pass.
    CountMember(ctx, name, seen.Newest, seen.Newest);
    return;
  }
  const PackedDateTime date = PackedFromUnixTime(seconds);
  if (!IsPlausibleDate(ctx, date)) return;
  if (!seen.AnyPlausible || seconds < seen.EarliestPlausible) seen.EarliestPlausible = seconds;
  seen.AnyPlausible = true;
  // Most members of a big archive are neither listed nor the newest so far.
  if (!nameMade) {
    if (NameIsLookedAt(ctx, date, seen.Newest, file.Directory))
      MakeName(file, name);
    else
      name.clear();
  }
  if (ctx.Rules.Verbose) ctx.Out->WriteLine(PadUpper(name, 30) + FormatDateTime(date));
  if (file.Directory) {
    CountDirectory(ctx);
    return;
  }
  if (IsIgnored(ctx, name)) return;
  if (date > seen.Newest) seen.NewestSeconds = seconds;
  CountMember(ctx, name, date, seen.Newest);
}

void ReportReadError(ScanContext& ctx, int64_t position, int error) {
  ctx.Out->WriteLine("Error during Read Pos : " + std::to_string(position) + " IO : " + std::to_string(error));
}

enum class Step { Next, End, Damaged, ReadFailed };

// One header at `position`: checked, handled, and `next` set behind its data.
class HeaderWalk {
 public:
  HeaderWalk(ByteFile& archive, ScanContext& ctx, int64_t fileSize)
      : archive_(archive), ctx_(ctx), buffer_(ctx.Buffer), fileSize_(fileSize) {}

  Step At(int64_t position, int64_t& next) {
    position_ = position;
    archive_.Seek(position);
    int32_t got = archive_.Read(buffer_, kFirstRead);
    if (Failed()) return Step::ReadFailed;
    HeaderFrame frame;
    if (got < kSmallestHeader || !ReadFrame(buffer_, static_cast<size_t>(got), frame)) return Step::Damaged;
    if (frame.Total > static_cast<uint64_t>(fileSize_ - position)) return Step::Damaged;  // runs past the file
    const int32_t total = static_cast<int32_t>(std::min<uint64_t>(frame.Total, kReadBufferSize));
    if (got < total) got += archive_.Read(buffer_ + got, total - got);
    if (Failed()) return Step::ReadFailed;
    if (got < total) return Step::Damaged;  // the file is shorter than it was told to be
    if (frame.Total > static_cast<uint64_t>(kReadBufferSize)) {
      // Checked in pieces; the header's start is then read once more.
      uint32_t crc = Crc32(buffer_ + kCrcSize, kReadBufferSize - kCrcSize);
      for (uint64_t done = kReadBufferSize; done < frame.Total;) {
        const int32_t piece = static_cast<int32_t>(std::min<uint64_t>(frame.Total - done, kReadBufferSize));
        const int32_t read = archive_.Read(buffer_, piece);
        if (Failed()) return Step::ReadFailed;
        if (read < piece) return Step::Damaged;
        crc = Crc32Continue(crc, buffer_, static_cast<size_t>(piece));
        done += static_cast<uint64_t>(piece);
      }
      if (crc != frame.Crc) return Step::Damaged;
      archive_.Seek(position);
      archive_.Read(buffer_, kReadBufferSize);
      if (Failed()) return Step::ReadFailed;
    } else if (Crc32(buffer_ + kCrcSize, static_cast<size_t>(frame.Total) - kCrcSize) != frame.Crc) {
      return Step::Damaged;
    }
    return Handle(frame, static_cast<size_t>(total), next);
  }

  PackedDateTime Newest() const { return seen_.Newest; }

 private:
  bool Failed() {
    const int error = archive_.TakeError();
    if (error == 0) return false;
    ReportReadError(ctx_, position_, error);
    return true;
  }

  // The header checked, its first `present` bytes in the buffer.
  Step Handle(const HeaderFrame& frame, size_t present, int64_t& next) {
    const size_t fieldsAt = kCrcSize + frame.SizeBytes;
    Rar5Fields fields(buffer_ + fieldsAt, present - fieldsAt);
    const uint64_t type = fields.Vint();
    const uint64_t flags = fields.Vint();
    if (!fields.Ok()) return Step::Damaged;
    if (type == kTypeEncryption) {
      ctx_.Out->WriteLine(kRar5EncryptedLine);
      return Step::Damaged;
    }
    // The data size is read by a reader of its own: the file fields read
    // over it again.
    Rar5Fields sizes(fields.Here(), fields.Left());
    const uint64_t extraSize = (flags & kFlagExtra) ? sizes.Vint() : 0;
    const uint64_t dataSize = (flags & kFlagData) ? sizes.Vint() : 0;
    if (!sizes.Ok() || extraSize > frame.Total - fieldsAt) return Step::Damaged;
    Step step = type == kTypeEnd ? Step::End : Step::Next;
    if (type == kTypeFile) {
      FileFields file;
      if (!ReadFileFields(fields, flags, file)) return Step::Damaged;
      file.ExtraAt = frame.Total - extraSize;
      // The name, then the extra area: the header's last part.
      const uint64_t nameAt = fieldsAt + fields.At();
      if (file.ExtraAt < nameAt || file.StoredNameSize > file.ExtraAt - nameAt) return Step::Damaged;
      bool nameMade = false;
      if (file.ExtraAt + extraSize <= present) {
        ReadExtraArea(buffer_ + file.ExtraAt, static_cast<size_t>(extraSize), file);
      } else {
        // A header larger than the buffer: its name is kept before the
        // buffer takes the extra area, of which the first part is read.
        MakeName(file, name_);
        nameMade = true;
        archive_.Seek(position_ + static_cast<int64_t>(file.ExtraAt));
        const int32_t read =
            archive_.Read(buffer_, static_cast<int32_t>(std::min<uint64_t>(extraSize, kReadBufferSize)));
        if (Failed()) return Step::ReadFailed;
        ReadExtraArea(buffer_, static_cast<size_t>(read), file);
      }
      FileStep(ctx_, file, nameMade, name_, seen_);
    }
    // Sizes from the file are checked against what is left of it before
    // they move the walk.
    const uint64_t headerEnd = static_cast<uint64_t>(position_) + frame.Total;
    if (dataSize > static_cast<uint64_t>(fileSize_) - headerEnd) return Step::Damaged;
    next = static_cast<int64_t>(headerEnd + dataSize);
    return step;
  }

  ByteFile& archive_;
  ScanContext& ctx_;
  uint8_t* const buffer_;
  const int64_t fileSize_;
  int64_t position_ = 0;
  TimesSeen seen_;
  std::string name_;  // kept from member to member
};

bool SignatureAt(const uint8_t* at) { return std::memcmp(at, kRar5Signature, kRar5SignatureSize) == 0; }

}  // namespace

PackedDateTime ScanRar5(ByteFile& archive, ScanContext& ctx, int64_t startOffset, int64_t fileSize) {
  archive.Seek(startOffset);
  if (archive.TakeError() != 0) return 0;
  const int32_t got = archive.Read(ctx.Buffer, static_cast<int32_t>(kRar5SignatureSize));
  if (archive.TakeError() != 0) return 0;
  if (got < static_cast<int32_t>(kRar5SignatureSize) || !SignatureAt(ctx.Buffer)) {
    ctx.Scan.FormatError = true;
    return 0;
  }
  HeaderWalk walk(archive, ctx, fileSize);
  int64_t position = startOffset + static_cast<int64_t>(kRar5SignatureSize);
  // Every header takes at least its smallest size, so the walk moves on at
  // every turn; it must meet the end-of-archive header before the file's end.
  for (;;) {
    if (position >= fileSize) {
      ctx.Scan.FormatError = true;
      break;
    }
    int64_t next = position;
    const Step step = walk.At(position, next);
    if (step == Step::Damaged) ctx.Scan.FormatError = true;
    if (step != Step::Next) break;
    position = next;
  }
  return walk.Newest();
}

bool IsRar5Start(const uint8_t* at, int32_t count) {
  if (count < 0 || static_cast<size_t>(count) < kRar5SignatureSize || !SignatureAt(at)) return false;
  const uint8_t* header = at + kRar5SignatureSize;
  const size_t left = static_cast<size_t>(count) - kRar5SignatureSize;
  HeaderFrame frame;
  return ReadFrame(header, left, frame) && frame.Total <= left &&
         Crc32(header + kCrcSize, static_cast<size_t>(frame.Total) - kCrcSize) == frame.Crc;
}

}  // namespace dv
