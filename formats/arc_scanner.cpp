#include "formats/arc_scanner.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "formats/little_endian.h"
#include "formats/member_steps.h"

namespace dv {

namespace {

constexpr uint8_t kMark = 0x1A;
constexpr uint8_t kEnd = 0;
constexpr uint8_t kOldStored = 1;  // the old header, without the original size
constexpr uint8_t kStored = 2;
constexpr uint8_t kLastPacking = 11;  // PAK's distilled
constexpr uint8_t kInfoArchive = 20, kInfoFile = 21, kInfoSystem = 22;  // ARC 6 items, no members
constexpr uint8_t kFolder = 30;     // ARC 6: its data is the folder's own member sequence
constexpr uint8_t kFolderEnd = 31;  // `1A 1F`

constexpr int32_t kHeaderSize = 29, kOldHeaderSize = 25;
constexpr int kOffMethod = 1, kOffName = 2, kOffPacked = 15, kOffDate = 19, kOffTime = 21, kOffOriginal = 25;
constexpr int32_t kNameField = 13;  // 12 characters and the zero
constexpr int32_t kMarkSize = 2;

// ARC 6's extended file information: records of length (these 3 bytes
// included), type and data; type 1 a long name for the member that follows.
constexpr int32_t kRecordHead = 3;
constexpr uint8_t kRecordLongName = 1;

// PAK's records behind the end mark: `FE`, type, member number (1-based,
// 0 the archive), length, data; type 0 (`FE 00`) ends them, type 2 is the
// folder of a member.
constexpr uint8_t kPakRecord = 0xFE;
constexpr uint8_t kPakEnd = 0, kPakPath = 2;
constexpr int32_t kPakHead = 8;
constexpr int kPakOffType = 1, kPakOffMember = 2, kPakOffLength = 4;

// Deeper than DOS paths could go: the rest is taken as damage.
constexpr size_t kFolderDepthLimit = 64;
// Longer than any name DOS or PAK could give a member: the rest is left off.
constexpr size_t kNameLimit = 255;
// The members held back for PAK's paths, which come behind the end mark:
// PAK numbers its members in 16 bits. A larger archive's members are handed
// on in batches of this many, without paths; so the memory a hostile file
// takes stays in bounds.
constexpr size_t kHeldMembers = 1 << 16;

bool IsMemberMethod(uint8_t method) {
  return (method >= kOldStored && method <= kLastPacking) || (method >= kInfoArchive && method <= kInfoSystem) ||
         method == kFolder;
}

bool IsInfoItem(uint8_t method) { return method >= kInfoArchive && method <= kInfoSystem; }

int32_t HeaderSizeOf(uint8_t method) { return method == kOldStored ? kOldHeaderSize : kHeaderSize; }

// The name's bytes up to its zero, at most 12; -1 when the field holds no
// zero or a control byte comes first (no ARC writes either).
int32_t NameLength(const uint8_t* header) {
  for (int32_t i = 0; i < kNameField; ++i) {
    const uint8_t c = header[kOffName + i];
    if (c == 0) return i;
    if (c < 0x20 || c == 0x7F) return -1;
  }
  return -1;
}

struct Member {
  std::string Name;
  PackedDateTime Date = 0;
  bool Folder = false;
};

// Folder and name joined by one '\', cut to the longest name kept.
std::string Joined(const std::string& folder, const std::string& name) {
  std::string joined = folder;
  if (!joined.empty() && joined.back() != '\\' && joined.back() != '/') joined += '\\';
  joined += name;
  if (joined.size() > kNameLimit) joined.resize(kNameLimit);
  return joined;
}

// The members met so far, with where each file among them stands.
struct Held {
  std::vector<Member> Members;
  std::vector<size_t> FileAt;  // index in Members of file number FirstFile + i
  uint32_t FirstFile = 1;      // counted from 1, as PAK's records count them
};

// The long name in an extended file information item's data, if it holds one.
bool LongNameIn(const uint8_t* data, int32_t size, std::string& name) {
  int32_t at = 0;
  while (at + kRecordHead <= size) {
    const int32_t length = Word(data + at);
    if (length < kRecordHead || length > size - at) return false;
    if (data[at + 2] == kRecordLongName) {
      const uint8_t* text = data + at + kRecordHead;
      const int32_t n = length - kRecordHead;
      int32_t used = 0;
      while (used < n && text[used] != 0) ++used;
      if (used == 0) return false;
      name.assign(reinterpret_cast<const char*>(text), static_cast<size_t>(used));
      return true;
    }
    at += length;
  }
  return false;
}

// PAK's records behind the end mark at `at`: the folders they give file
// members. Records that do not fit the file end the reading quietly: the
// archive itself was whole.
void ReadPakPaths(ByteFile& archive, uint8_t* buffer, int64_t at, int64_t fileSize, Held& held) {
  while (at + 2 <= fileSize) {
    archive.Seek(at);
    const int32_t got = archive.Read(buffer, kPakHead);
    if (archive.TakeError() != 0 || got < 2 || buffer[0] != kPakRecord || buffer[kPakOffType] == kPakEnd) return;
    if (got < kPakHead) return;
    const int64_t length = Long(buffer + kPakOffLength);
    if (length > fileSize - at - kPakHead) return;
    const uint32_t number = Word(buffer + kPakOffMember);
    if (buffer[kPakOffType] == kPakPath && number >= held.FirstFile && number - held.FirstFile < held.FileAt.size() &&
        length > 0) {
      const int32_t take = static_cast<int32_t>(std::min<int64_t>(length, kReadBufferSize));
      const int32_t read = archive.Read(buffer, take);
      if (archive.TakeError() != 0 || read != take) return;
      int32_t used = 0;
      while (used < read && buffer[used] != 0) ++used;
      const std::string path(reinterpret_cast<const char*>(buffer), static_cast<size_t>(used));
      Member& m = held.Members[held.FileAt[number - held.FirstFile]];
      m.Name = Joined(path, m.Name);
    }
    at += kPakHead + length;
  }
}

void MemberStep(ScanContext& ctx, const Member& m, PackedDateTime& newest) {
  if (!IsPlausibleDate(ctx, m.Date)) return;
  ListMember(ctx, m.Name, m.Date);
  if (m.Folder) {
    CountDirectory(ctx);
    return;
  }
  if (IsIgnored(ctx, m.Name)) return;
  CountMember(ctx, m.Name, m.Date, newest);
}

// The member steps for the held members, in archive order; the next batch
// begins behind them.
void HandOn(ScanContext& ctx, Held& held, uint32_t files, PackedDateTime& newest) {
  for (const Member& m : held.Members) MemberStep(ctx, m, newest);
  held.Members.clear();
  held.FileAt.clear();
  held.FirstFile = files + 1;
}

void Hold(ScanContext& ctx, Held& held, Member m, uint32_t files, PackedDateTime& newest) {
  if (held.Members.size() == kHeldMembers) HandOn(ctx, held, files - (m.Folder ? 0 : 1), newest);
  if (!m.Folder) held.FileAt.push_back(held.Members.size());
  held.Members.push_back(std::move(m));
}

}  // namespace

PackedDateTime ScanArc(ByteFile& archive, ScanContext& ctx, int64_t startOffset, int64_t fileSize) {
  uint8_t* const header = ctx.Buffer;
  // The members are gathered first: PAK names a member's folder only behind
  // the end mark.
  Held held;
  PackedDateTime newest = 0;
  std::vector<size_t> folders;  // the length of `folder` before each folder entered
  std::string folder;
  std::string longName;  // from an extended file information item, for the next member
  uint32_t files = 0;
  int64_t at = startOffset;
  for (;;) {
    if (at >= fileSize) {  // no end mark
      ctx.Scan.FormatError = true;
      break;
    }
    archive.Seek(at);
    const int32_t got = archive.Read(header, kHeaderSize);
    if (archive.TakeError() != 0) break;
    const uint8_t method = header[kOffMethod];
    if (header[0] != kMark || got < kMarkSize) {
      ctx.Scan.FormatError = true;
      break;
    }
    if (method == kEnd) {
      if (!folders.empty()) {
        ctx.Scan.FormatError = true;  // the archive ends inside a folder
        break;
      }
      ReadPakPaths(archive, header, at + kMarkSize, fileSize, held);
      break;
    }
    if (method == kFolderEnd && !folders.empty()) {
      folder.resize(folders.back());
      folders.pop_back();
      at += kMarkSize;
      continue;
    }
    const int32_t size = HeaderSizeOf(method);
    const bool info = IsInfoItem(method);
    const int32_t nameLength = info ? 0 : NameLength(header);
    if (!IsMemberMethod(method) || got < size || nameLength < 0) {
      ctx.Scan.FormatError = true;
      break;
    }
    const int64_t packed = Long(header + kOffPacked);
    const int64_t data = at + size;
    const std::string name(reinterpret_cast<const char*>(header + kOffName), static_cast<size_t>(nameLength));
    const PackedDateTime date =
        static_cast<PackedDateTime>(static_cast<uint32_t>(Word(header + kOffDate)) << 16 | Word(header + kOffTime));
    if (info) {
      longName.clear();
      if (method == kInfoFile && packed > 0 && data + packed <= fileSize) {
        const int32_t take = static_cast<int32_t>(std::min<int64_t>(packed, kReadBufferSize));
        if (archive.Read(header, take) == take && archive.TakeError() == 0) LongNameIn(header, take, longName);
        if (longName.size() > kNameLimit) longName.resize(kNameLimit);
      }
      at = data + packed;
    } else if (method == kFolder) {
      if (folders.size() == kFolderDepthLimit) {
        ctx.Scan.FormatError = true;
        break;
      }
      Hold(ctx, held, {Joined(folder, name), date, true}, files, newest);
      folders.push_back(folder.size());
      folder = Joined(folder, name);
      longName.clear();
      at = data;  // into the folder's own members
    } else {
      ++files;
      Hold(ctx, held, {Joined(folder, longName.empty() ? name : longName), date, false}, files, newest);
      longName.clear();
      at = data + packed;
    }
    if (at > fileSize) {  // the member's data run past the file
      ctx.Scan.FormatError = true;
      break;
    }
  }
  HandOn(ctx, held, files, newest);
  return newest;
}

namespace {

constexpr uint32_t kInfoItemLimit = 64 * 1024;
constexpr uint32_t kPackedLimit = 16 * 1024 * 1024;

// A name as DOS allows it in the field: 1 to 12 characters, none of those
// DOS refuses, no blank first.
bool IsDosName(const uint8_t* h) {
  const int32_t length = NameLength(h);
  if (length <= 0 || h[kOffName] == ' ') return false;
  for (int32_t i = 0; i < length; ++i) {
    const uint8_t c = h[kOffName + i];
    if (c < 0x80 && std::strchr("\"*+,/:;<=>?[\\]|", c) != nullptr) return false;
  }
  return true;
}

bool IsCalendarDate(uint16_t date, uint16_t time) {
  if (date == 0 && time == 0) return true;  // no date kept
  const unsigned month = date >> 5 & 0x0F, day = date & 0x1F;
  const unsigned hour = time >> 11, minute = time >> 5 & 0x3F, halfSeconds = time & 0x1F;
  return month >= 1 && month <= 12 && day >= 1 && hour < 24 && minute < 60 && halfSeconds < 30;
}

}  // namespace

bool IsArcStart(const uint8_t* p, int32_t avail) {
  int64_t at = 0;
  size_t depth = 0;
  bool member = false;  // a file or folder header checked whole
  // Every step moves on by at least the two bytes of a mark.
  while (at + kMarkSize <= avail) {
    const uint8_t* h = p + at;
    if (h[0] != kMark) return false;
    const uint8_t method = h[kOffMethod];
    if (method == kEnd) return member && depth == 0;
    if (method == kFolderEnd && depth > 0) {
      --depth;
      at += kMarkSize;
      continue;
    }
    const int32_t size = HeaderSizeOf(method);
    if (!IsMemberMethod(method) || at + size > avail) return member && IsMemberMethod(method);
    if (!IsCalendarDate(Word(h + kOffDate), Word(h + kOffTime))) return false;
    const uint32_t packed = Long(h + kOffPacked);
    if (IsInfoItem(method)) {
      // Carries no name of its own to check; what follows must show the archive.
      if (packed > kInfoItemLimit) return false;
      at += size + static_cast<int64_t>(packed);
      continue;
    }
    if (!IsDosName(h)) return false;
    if (method == kFolder) {
      if (++depth > kFolderDepthLimit) return false;
      at += size;
    } else {
      // As lsar judges an ARC header: no member packed beyond 16 MiB or
      // beyond its original size (stored ones exactly at it).
      if (method != kOldStored) {
        const uint32_t original = Long(h + kOffOriginal);
        if (packed > original || (method == kStored && packed != original)) return false;
      }
      if (packed > kPackedLimit) return false;
      at += size + static_cast<int64_t>(packed);
    }
    member = true;
  }
  return member;
}

}  // namespace dv
