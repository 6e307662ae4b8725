#include "formats/sevenzip_streams.h"

#include <algorithm>
#include <cstring>

namespace dv {

namespace {

constexpr uint64_t kEnd = 0x00, kPackInfo = 0x06, kUnpackInfo = 0x07, kSubStreamsInfo = 0x08, kSize = 0x09,
                   kCrc = 0x0A, kFolder = 0x0B, kCodersUnpackSize = 0x0C, kNumUnpackStream = 0x0D;

// 7-Zip's own limits on a folder.
constexpr uint64_t kMaxCoders = 64, kMaxCoderStreams = 64;

constexpr uint8_t kCoderIdSize = 0x0F, kCoderComplex = 0x10, kCoderHasProperties = 0x20,
                  kCoderAlternatives = 0x80;
constexpr uint8_t kAesId[] = {0x06, 0xF1, 0x07, 0x01};

// A count of items each taking at least `perItem` bytes of what is left.
bool Fits(const SevenZipReader& r, uint64_t count, uint64_t perItem) {
  return r.Ok() && count <= r.Left() / perItem;
}

// CRCs of `count` items, each present or not.
bool ReadDigests(SevenZipReader& r, uint64_t count, bool& firstDefined, uint32_t& firstCrc) {
  const bool all = r.Byte() != 0;
  uint64_t defined = count;
  firstDefined = count > 0 && all;
  if (!all) {
    if (!Fits(r, BitVectorBytes(count), 1)) return false;
    const uint8_t* bits = r.Take(BitVectorBytes(count));
    defined = CountBits(bits, count);
    firstDefined = count > 0 && BitAt(bits, 0);
  }
  if (!Fits(r, defined, 4)) return false;
  const SevenZipReader crcs = r.Part(4 * defined);
  if (firstDefined) firstCrc = SevenZipReader(crcs).Uint32();
  return r.Ok();
}

bool ReadPackInfo(SevenZipReader& r, StreamsSummary& s) {
  s.PackPosition = r.Number();
  s.PackStreams = r.Number();
  uint64_t id = r.Number();
  if (id == kSize) {
    if (!Fits(r, s.PackStreams, 1)) return false;
    for (uint64_t i = 0; i < s.PackStreams && r.Ok(); ++i) {
      const uint64_t size = r.Number();
      if (i == 0) s.FirstPackSize = size;
    }
    id = r.Number();
  }
  if (id == kCrc) {
    bool defined = false;
    uint32_t crc = 0;
    if (!ReadDigests(r, s.PackStreams, defined, crc)) return false;
    id = r.Number();
  }
  return r.Ok() && id == kEnd;
}

// One folder; the first one's coder is kept. `outputs` is how many output
// streams it has, each with its size in the coders' unpack sizes.
bool ReadFolder(SevenZipReader& r, bool first, StreamsSummary& s, uint64_t& outputs) {
  const uint64_t coders = r.Number();
  if (coders == 0 || coders > kMaxCoders) return false;
  uint64_t inputs = 0;
  outputs = 0;
  for (uint64_t c = 0; c < coders && r.Ok(); ++c) {
    const uint8_t flags = r.Byte();
    if (flags & kCoderAlternatives) return false;
    const size_t idSize = flags & kCoderIdSize;
    if (idSize > 8) return false;
    const uint8_t* id = r.Take(idSize);
    uint64_t in = 1, out = 1;
    if (flags & kCoderComplex) {
      in = r.Number();
      out = r.Number();
      if (in > kMaxCoderStreams || out > kMaxCoderStreams) return false;
    }
    const uint8_t* properties = nullptr;
    uint64_t propertiesSize = 0;
    if (flags & kCoderHasProperties) {
      propertiesSize = r.Number();
      properties = r.Take(propertiesSize);
    }
    if (!r.Ok()) return false;
    if (idSize == sizeof kAesId && std::memcmp(id, kAesId, sizeof kAesId) == 0) s.Encrypted = true;
    if (first && c == 0) {
      s.MethodId = id;
      s.MethodIdSize = idSize;
      s.Properties = properties;
      s.PropertiesSize = static_cast<size_t>(propertiesSize);
      s.SimpleCoder = in == 1 && out == 1;
    }
    inputs += in;
    outputs += out;
  }
  if (outputs == 0) return false;
  const uint64_t bindPairs = outputs - 1;
  if (inputs < bindPairs) return false;
  for (uint64_t i = 0; i < bindPairs && r.Ok(); ++i) {
    r.Number();
    r.Number();
  }
  const uint64_t packed = inputs - bindPairs;
  if (packed > 1)
    for (uint64_t i = 0; i < packed && r.Ok(); ++i) r.Number();
  if (first) {
    s.Coders = coders;
    s.FolderPackStreams = packed;
  }
  return r.Ok();
}

// The folders' CRCs, kept where the sub-streams need them: whether a folder
// of one file already carries that file's CRC.
struct FolderCrcs {
  bool All = true;
  const uint8_t* Bits = nullptr;  // with All false; nullptr: none given
  bool Defined(uint64_t folder) const { return Bits ? BitAt(Bits, folder) : All; }
};

bool ReadUnpackInfo(SevenZipReader& r, StreamsSummary& s, FolderCrcs& crcs) {
  if (r.Number() != kFolder) return false;
  s.Folders = r.Number();
  // A folder takes at least two bytes.
  if (!Fits(r, s.Folders, 2)) return false;
  if (r.Byte() != 0) return false;  // folders kept in another stream: never written so
  uint64_t allOutputs = 0, firstOutputs = 0;
  for (uint64_t f = 0; f < s.Folders && r.Ok(); ++f) {
    uint64_t outputs = 0;
    if (!ReadFolder(r, f == 0, s, outputs)) return false;
    if (f == 0) firstOutputs = outputs;
    allOutputs += outputs;
  }
  if (r.Number() != kCodersUnpackSize) return false;
  if (!Fits(r, allOutputs, 1)) return false;
  for (uint64_t i = 0; i < allOutputs && r.Ok(); ++i) {
    const uint64_t size = r.Number();
    // Of the first folder only what an encoded header needs: the output of
    // its one coder.
    if (i + 1 == firstOutputs) s.UnpackSize = size;
  }
  uint64_t id = r.Number();
  crcs = FolderCrcs{false, nullptr};
  if (id == kCrc) {
    const bool all = r.Byte() != 0;
    crcs.All = all;
    uint64_t defined = s.Folders;
    if (!all) {
      if (!Fits(r, BitVectorBytes(s.Folders), 1)) return false;
      crcs.Bits = r.Take(BitVectorBytes(s.Folders));
      defined = CountBits(crcs.Bits, s.Folders);
    }
    if (!Fits(r, defined, 4)) return false;
    SevenZipReader values = r.Part(4 * defined);
    if (s.Folders > 0 && crcs.Defined(0)) {
      s.HasCrc = true;
      s.Crc = values.Uint32();
    }
    id = r.Number();
  }
  return r.Ok() && id == kEnd;
}

bool ReadSubStreamsInfo(SevenZipReader& r, const StreamsSummary& s, const FolderCrcs& crcs) {
  uint64_t id = r.Number();
  // Each folder holds one file unless the counts say otherwise; they are
  // read again for each later part, so nothing is kept per folder.
  bool counted = false;
  SevenZipReader counts;
  if (id == kNumUnpackStream) {
    if (!Fits(r, s.Folders, 1)) return false;
    counted = true;
    counts = r;
    for (uint64_t f = 0; f < s.Folders && r.Ok(); ++f) r.Number();
    id = r.Number();
  }
  if (id == kSize) {
    SevenZipReader again = counts;
    for (uint64_t f = 0; f < s.Folders && r.Ok(); ++f) {
      const uint64_t files = counted ? again.Number() : 1;
      for (uint64_t i = 1; i < files && r.Ok(); ++i) r.Number();
    }
    id = r.Number();
  }
  if (id == kCrc) {
    SevenZipReader again = counts;
    uint64_t unknown = 0;
    for (uint64_t f = 0; f < s.Folders && r.Ok(); ++f) {
      const uint64_t files = counted ? again.Number() : 1;
      if (files == 1 && crcs.Defined(f)) continue;
      // Beyond the bits the rest of the header has, the vector cannot fit.
      unknown = std::min<uint64_t>(unknown + files, uint64_t{1} << 62);
    }
    bool defined = false;
    uint32_t crc = 0;
    if (!ReadDigests(r, unknown, defined, crc)) return false;
    id = r.Number();
  }
  return r.Ok() && id == kEnd;
}

}  // namespace

bool ReadStreamsInfo(SevenZipReader& r, StreamsSummary& s) {
  FolderCrcs crcs;
  uint64_t id = r.Number();
  if (id == kPackInfo) {
    if (!ReadPackInfo(r, s)) return false;
    id = r.Number();
  }
  if (id == kUnpackInfo) {
    if (!ReadUnpackInfo(r, s, crcs)) return false;
    id = r.Number();
  }
  if (id == kSubStreamsInfo) {
    if (!ReadSubStreamsInfo(r, s, crcs)) return false;
    id = r.Number();
  }
  return r.Ok() && id == kEnd;
}

}  // namespace dv
