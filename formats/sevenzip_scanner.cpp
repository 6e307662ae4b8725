#include "formats/sevenzip_scanner.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "formats/little_endian.h"
#include "formats/member_steps.h"
#include "formats/sevenzip_reader.h"
#include "formats/sevenzip_streams.h"
#include "support/codepage.h"
#include "support/crc32.h"
#include "support/platform.h"
#include "support/raw_lzma.h"
#include "support/text.h"

namespace dv {

namespace {

// Signature header.
constexpr size_t kSignatureSize = 6;
constexpr int kOffMajorVersion = 6, kOffStartCrc = 8, kOffNextOffset = 12, kOffNextSize = 20, kOffNextCrc = 28;
constexpr size_t kStartHeaderCrcFrom = 12, kStartHeaderCrcSize = 20;

// No header, packed or unpacked, is read or made larger than this.
constexpr uint64_t kHeaderLimit = uint64_t{256} << 20;
constexpr int32_t kReadChunk = 1 << 20;

// Property ids.
constexpr uint64_t kEnd = 0x00, kHeader = 0x01, kArchiveProperties = 0x02, kAdditionalStreamsInfo = 0x03,
                   kMainStreamsInfo = 0x04, kFilesInfo = 0x05, kEmptyStream = 0x0E, kEmptyFile = 0x0F,
                   kAnti = 0x10, kName = 0x11, kMTime = 0x14, kWinAttributes = 0x15, kEncodedHeader = 0x17;

constexpr uint8_t kLzmaId[] = {0x03, 0x01, 0x01};
constexpr uint8_t kLzma2Id[] = {0x21};
constexpr size_t kLzmaPropertiesSize = 5, kLzma2PropertiesSize = 1;

constexpr uint32_t kAttrDirectory = 0x10;
constexpr uint32_t kAttrUnixExtension = 0x8000;  // the high 16 bits hold a Unix mode
constexpr uint32_t kUnixTypeMask = 0xF000, kUnixDirectory = 0x4000;

constexpr uint64_t kTicksPerSecond = 10000000;  // FILETIME counts 100 ns from 1601
constexpr int64_t kSeconds1601To1970 = 11644473600;

// The lines of an archive that cannot be read; each ends the walk with a
// format error.
const char kMsgStartCrc[] = "7Z : Start-Header CRC falsch";
const char kMsgHeaderCrc[] = "7Z : Header CRC falsch";
const char kMsgPastEnd[] = "7Z : Header au\xE1" "erhalb der Datei";
const char kMsgTooLarge[] = "7Z : Header zu gro\xE1 : ";
const char kMsgEncrypted[] = "7Z : Header verschl\x81sselt";
const char kMsgMethod[] = "7Z : Header-Methode nicht unterst\x81tzt : ";
const char kMsgVersion[] = "7Z : Version nicht unterst\x81tzt : ";
const char kMsgDamaged[] = "7Z : Header defekt";

bool Is(const uint8_t* id, size_t size, const uint8_t* known, size_t knownSize) {
  return size == knownSize && std::memcmp(id, known, size) == 0;
}

// A property that gives a value to some or all files.
struct DefinedValues {
  bool Present = false;
  bool All = false;
  const uint8_t* Bits = nullptr;  // with All false
  const uint8_t* Values = nullptr;
  bool Defined(uint64_t file) const { return Present && (All || BitAt(Bits, file)); }
};

// Where each property of the files lies in the header; the files are
// walked from here, one cursor per property, so nothing is kept per file.
struct FilesLayout {
  uint64_t Files = 0;
  const uint8_t* EmptyStream = nullptr;  // bits over the files
  uint64_t EmptyStreams = 0;
  const uint8_t* EmptyFile = nullptr;  // bits over the empty streams
  const uint8_t* Anti = nullptr;       // the same
  const uint8_t* Names = nullptr;      // UTF-16LE, each name ended by a zero unit
  size_t NameUnits = 0;
  DefinedValues MTime, Attributes;
};

bool ReadDefined(SevenZipReader& p, uint64_t files, size_t width, DefinedValues& into) {
  DefinedValues v;
  v.Present = true;
  v.All = p.Byte() != 0;
  uint64_t defined = files;
  if (!v.All) {
    v.Bits = p.Take(BitVectorBytes(files));
    if (v.Bits == nullptr) return false;
    defined = CountBits(v.Bits, files);
  }
  if (p.Byte() != 0) return false;  // values kept in another stream: never written so
  if (!p.Ok() || defined > p.Left() / width) return false;
  v.Values = p.Take(defined * width);
  into = v;
  return true;
}

// The names must be exactly one per file.
bool ReadNames(SevenZipReader& p, uint64_t files, FilesLayout& layout) {
  if (p.Byte() != 0) return false;  // names kept in another stream: never written so
  if (!p.Ok() || p.Left() % 2 != 0) return false;
  const uint8_t* names = p.Here();
  const size_t units = p.Left() / 2;
  uint64_t ends = 0;
  for (size_t i = 0; i < units; ++i) ends += (names[2 * i] | names[2 * i + 1]) == 0;
  if (ends != files || (units > 0 && (names[2 * units - 2] | names[2 * units - 1]) != 0)) return false;
  layout.Names = names;
  layout.NameUnits = units;
  return true;
}

bool ReadFilesInfo(SevenZipReader& r, FilesLayout& layout) {
  layout.Files = r.Number();
  // Every file takes a bit at least; beyond what the header can describe
  // the count is damage.
  if (!r.Ok() || layout.Files > uint64_t{8} * r.Left()) return false;
  for (;;) {
    const uint64_t id = r.Number();
    if (!r.Ok()) return false;
    if (id == kEnd) return true;
    SevenZipReader p = r.Part(r.Number());
    if (!r.Ok()) return false;
    switch (id) {
      case kEmptyStream:
        layout.EmptyStream = p.Take(BitVectorBytes(layout.Files));
        if (layout.EmptyStream == nullptr) return false;
        layout.EmptyStreams = CountBits(layout.EmptyStream, layout.Files);
        layout.EmptyFile = layout.Anti = nullptr;
        break;
      case kEmptyFile:
      case kAnti: {
        const uint8_t* bits = p.Take(BitVectorBytes(layout.EmptyStreams));
        if (bits == nullptr) return false;
        (id == kEmptyFile ? layout.EmptyFile : layout.Anti) = bits;
        break;
      }
      case kName:
        if (!ReadNames(p, layout.Files, layout)) return false;
        break;
      case kMTime:
        if (!ReadDefined(p, layout.Files, 8, layout.MTime)) return false;
        break;
      case kWinAttributes:
        if (!ReadDefined(p, layout.Files, 4, layout.Attributes)) return false;
        break;
      default:
        break;  // other times, comments, padding: passed over by their size
    }
  }
}

// The header proper: the archive's properties and streams are stepped over.
bool ReadHeader(SevenZipReader& r, FilesLayout& layout) {
  if (r.Number() != kHeader) return false;
  uint64_t id = r.Number();
  if (id == kArchiveProperties) {
    for (;;) {
      const uint64_t type = r.Number();
      if (!r.Ok()) return false;
      if (type == kEnd) break;
      r.Part(r.Number());
    }
    id = r.Number();
  }
  for (const uint64_t streams : {kAdditionalStreamsInfo, kMainStreamsInfo}) {
    if (id != streams) continue;
    StreamsSummary skipped;
    if (!ReadStreamsInfo(r, skipped)) return false;
    id = r.Number();
  }
  if (id == kFilesInfo) {
    if (!ReadFilesInfo(r, layout)) return false;
    id = r.Number();
  }
  return r.Ok() && id == kEnd;
}

// A local packed value of a FILETIME.
PackedDateTime PackedFromFileTime(uint64_t ticks) {
  return PackedFromUnixTime(static_cast<int64_t>(ticks / kTicksPerSecond) - kSeconds1601To1970);
}

bool IsDirectory(uint32_t attributes) {
  if (attributes & kAttrDirectory) return true;
  return (attributes & kAttrUnixExtension) && ((attributes >> 16) & kUnixTypeMask) == kUnixDirectory;
}

class SevenZipWalk {
 public:
  SevenZipWalk(ByteFile& archive, ScanContext& ctx, int64_t start, int64_t fileSize)
      : archive_(archive), ctx_(ctx), start_(start), available_(fileSize > start ? fileSize - start : 0) {}

  PackedDateTime Run();

 private:
  bool Fail(const std::string& line) {
    ctx_.Out->WriteLine(line);
    ctx_.Scan.FormatError = true;
    return false;
  }
  bool ReadAt(uint64_t offset, uint64_t size, const uint8_t*& data);
  bool Unpack(const StreamsSummary& s, const uint8_t*& data, uint64_t& size);
  void WalkFiles(const FilesLayout& layout);

  ByteFile& archive_;
  ScanContext& ctx_;
  const int64_t start_;
  const uint64_t available_;  // the archive's bytes, from its start to the file's end
  std::vector<uint8_t> read_, unpacked_;
  PackedDateTime newest_ = 0;
};

// `size` bytes at `offset` from the archive's start, bounded by the file
// before anything is allocated: in the scan's buffer when they fit there.
bool SevenZipWalk::ReadAt(uint64_t offset, uint64_t size, const uint8_t*& data) {
  if (offset > available_ || size > available_ - offset) return Fail(kMsgPastEnd);
  if (size > kHeaderLimit) return Fail(kMsgTooLarge + std::to_string(size));
  uint8_t* into = ctx_.Buffer;
  if (size > static_cast<uint64_t>(kReadBufferSize)) {
    try {
      read_.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
      return Fail(kMsgTooLarge + std::to_string(size));
    }
    into = read_.data();
  }
  archive_.Seek(start_ + static_cast<int64_t>(offset));
  uint64_t got = 0;
  while (got < size) {
    const int32_t chunk = static_cast<int32_t>(std::min<uint64_t>(kReadChunk, size - got));
    const int32_t count = archive_.Read(into + got, chunk);
    if (const int error = archive_.TakeError(); error != 0) {
      ctx_.Out->WriteLine("Error during Read Pos : " + std::to_string(start_ + static_cast<int64_t>(offset + got)) +
                          " IO : " + std::to_string(error));
      return false;  // reported as the other scanners do: no format error
    }
    got += static_cast<uint64_t>(count);
    if (count < chunk) return Fail(kMsgPastEnd);  // the file is shorter than it was said to be
  }
  data = into;
  return true;
}

// The header an encoded header describes, unpacked.
bool SevenZipWalk::Unpack(const StreamsSummary& s, const uint8_t*& data, uint64_t& size) {
  if (s.Encrypted) return Fail(kMsgEncrypted);
  if (s.Folders != 1 || s.PackStreams < 1 || s.FolderPackStreams != 1) return Fail(kMsgDamaged);
  LzmaMethod method;
  if (s.Coders == 1 && s.SimpleCoder && Is(s.MethodId, s.MethodIdSize, kLzmaId, sizeof kLzmaId)) {
    method = LzmaMethod::Lzma;
  } else if (s.Coders == 1 && s.SimpleCoder && Is(s.MethodId, s.MethodIdSize, kLzma2Id, sizeof kLzma2Id)) {
    method = LzmaMethod::Lzma2;
  } else {
    std::string id;
    for (size_t i = 0; i < s.MethodIdSize; ++i) id += HexByte(s.MethodId[i]);
    if (s.Coders > 1) id += " +" + std::to_string(s.Coders - 1);
    return Fail(kMsgMethod + id);
  }
  // The properties lie in the header read, which the read of the packed
  // bytes may overwrite.
  uint8_t properties[kLzmaPropertiesSize] = {};
  const size_t propertiesSize = s.PropertiesSize;
  if (propertiesSize != (method == LzmaMethod::Lzma ? kLzmaPropertiesSize : kLzma2PropertiesSize))
    return Fail(kMsgDamaged);
  std::memcpy(properties, s.Properties, propertiesSize);
  const uint64_t unpackSize = s.UnpackSize;
  if (unpackSize > kHeaderLimit) return Fail(kMsgTooLarge + std::to_string(unpackSize));
  const uint64_t packed = kSevenZipStartHeaderSize + s.PackPosition;
  if (packed < s.PackPosition) return Fail(kMsgPastEnd);
  const uint8_t* packedData = nullptr;
  if (!ReadAt(packed, s.FirstPackSize, packedData)) return false;
  if (!DecodeRawLzma(method, properties, propertiesSize, packedData, static_cast<size_t>(s.FirstPackSize),
                     unpackSize, unpacked_))
    return Fail(kMsgDamaged);
  if (s.HasCrc && Crc32(unpacked_.data(), unpacked_.size()) != s.Crc) return Fail(kMsgHeaderCrc);
  data = unpacked_.data();
  size = unpacked_.size();
  return true;
}

// The member steps for every file, its properties taken in file order from
// where each lies.
void SevenZipWalk::WalkFiles(const FilesLayout& layout) {
  std::string name;
  uint64_t emptyIndex = 0, timeIndex = 0, attributeIndex = 0;
  size_t unit = 0;
  const uint8_t* const names = layout.Names;
  for (uint64_t i = 0; i < layout.Files; ++i) {
    // The names were counted: every file has one, ended by a zero unit.
    const size_t nameStart = unit;
    if (names != nullptr)
      while ((names[2 * unit] | names[2 * unit + 1]) != 0) ++unit;
    const size_t nameUnits = unit - nameStart;
    if (names != nullptr) ++unit;
    const bool emptyStream = layout.EmptyStream != nullptr && BitAt(layout.EmptyStream, i);
    bool emptyFile = false, anti = false;
    if (emptyStream) {
      emptyFile = layout.EmptyFile != nullptr && BitAt(layout.EmptyFile, emptyIndex);
      anti = layout.Anti != nullptr && BitAt(layout.Anti, emptyIndex);
      ++emptyIndex;
    }
    const bool hasTime = layout.MTime.Defined(i);
    uint64_t ticks = 0;
    if (hasTime) {
      const uint8_t* t = layout.MTime.Values + 8 * timeIndex++;
      ticks = Long(t) | static_cast<uint64_t>(Long(t + 4)) << 32;
    }
    const bool hasAttributes = layout.Attributes.Defined(i);
    const uint32_t attributes = hasAttributes ? Long(layout.Attributes.Values + 4 * attributeIndex++) : 0;
    // An anti item marks a deletion in an update, no member.
    if (anti) continue;
    // 7-Zip's own rule (an empty stream that is no empty file) or the
    // attributes.
    const bool directory = (emptyStream && !emptyFile) || (hasAttributes && IsDirectory(attributes));
    auto makeName = [&] {
      name.clear();
      if (names != nullptr) AppendCp850FromUtf16Le(names + 2 * nameStart, nameUnits, name);
    };
    if (!hasTime) {
      // Listed without a date; it cannot count.
      if (ctx_.Rules.Verbose) {
        makeName();
        ctx_.Out->WriteLine(UpperCaseUmlaut(name));
      }
      continue;
    }
    const PackedDateTime date = PackedFromFileTime(ticks);
    if (!IsPlausibleDate(ctx_, date)) continue;
    // Most members of a big archive are neither listed nor the newest so far.
    if (NameIsLookedAt(ctx_, date, newest_, directory))
      makeName();
    else
      name.clear();
    ListMember(ctx_, name, date);
    if (directory) {
      CountDirectory(ctx_);
      continue;
    }
    if (IsIgnored(ctx_, name)) continue;
    CountMember(ctx_, name, date, newest_);
  }
}

PackedDateTime SevenZipWalk::Run() {
  const uint8_t* start = nullptr;
  if (!ReadAt(0, kSevenZipStartHeaderSize, start)) return 0;
  if (!IsSevenZipStart(start, kSevenZipStartHeaderSize)) {
    Fail(kMsgStartCrc);
    return 0;
  }
  if (start[kOffMajorVersion] != 0) {
    Fail(kMsgVersion + std::to_string(start[kOffMajorVersion]));
    return 0;
  }
  const uint64_t nextOffset = Long(start + kOffNextOffset) | static_cast<uint64_t>(Long(start + kOffNextOffset + 4)) << 32;
  const uint64_t nextSize = Long(start + kOffNextSize) | static_cast<uint64_t>(Long(start + kOffNextSize + 4)) << 32;
  const uint32_t nextCrc = Long(start + kOffNextCrc);
  if (nextSize == 0) return 0;  // an archive of nothing
  const uint64_t at = kSevenZipStartHeaderSize + nextOffset;
  if (at < nextOffset) {
    Fail(kMsgPastEnd);
    return 0;
  }
  const uint8_t* next = nullptr;
  if (!ReadAt(at, nextSize, next)) return 0;
  if (Crc32(next, static_cast<size_t>(nextSize)) != nextCrc) {
    Fail(kMsgHeaderCrc);
    return 0;
  }
  const uint8_t* header = next;
  uint64_t headerSize = nextSize;
  if (next[0] == kEncodedHeader) {
    SevenZipReader r(next + 1, static_cast<size_t>(nextSize - 1));
    StreamsSummary s;
    if (!ReadStreamsInfo(r, s)) {
      Fail(kMsgDamaged);
      return 0;
    }
    if (!Unpack(s, header, headerSize)) return 0;
  }
  SevenZipReader r(header, static_cast<size_t>(headerSize));
  FilesLayout layout;
  if (!ReadHeader(r, layout)) {
    Fail(kMsgDamaged);
    return 0;
  }
  WalkFiles(layout);
  return newest_;
}

}  // namespace

bool IsSevenZipStart(const uint8_t* at, int32_t available) {
  return available >= kSevenZipStartHeaderSize &&
         std::memcmp(at, kSevenZipSignature, kSignatureSize) == 0 &&
         Crc32(at + kStartHeaderCrcFrom, kStartHeaderCrcSize) == Long(at + kOffStartCrc);
}

bool SevenZipStartsAt(ByteFile& file, int64_t position) {
  uint8_t start[kSevenZipStartHeaderSize];
  file.Seek(position);
  const int32_t got = file.Read(start, kSevenZipStartHeaderSize);
  return got == kSevenZipStartHeaderSize && IsSevenZipStart(start, sizeof start);
}

PackedDateTime ScanSevenZip(ByteFile& archive, ScanContext& ctx, int64_t startOffset, int64_t fileSize) {
  SevenZipWalk walk(archive, ctx, startOffset, fileSize);
  const PackedDateTime newest = walk.Run();
  archive.TakeError();
  return newest;
}

}  // namespace dv
