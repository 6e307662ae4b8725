/*
 * Assembles RAR 5 archives in memory by appending to one growing byte vector. The typed headers
 * all pass through Header, which adds size, CRC and the flags for extra area and data, while Raw
 * appends bytes untouched. Calls chain and their bytes land in call order, so a well-formed
 * archive needs the signature first and the end header last. Rar5WithCrcsMended works on finished
 * bytes instead: it walks from header to header and rewrites the CRCs.
 */
#include "testkit/rar5_builder.h"

#include <cstring>

#include "formats/rar5_fields.h"
#include "support/crc32.h"

namespace dv::testkit {

namespace {

// Inside the builder, Bytes names its accessor.
using ByteVector = std::vector<uint8_t>;

void PutLe(ByteVector& into, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) into.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

ByteVector Vint(uint64_t value) {
  ByteVector b;
  Rar5Builder::PutVint(b, value);
  return b;
}

void Append(ByteVector& into, const ByteVector& more) { into.insert(into.end(), more.begin(), more.end()); }

}  // namespace

void Rar5Builder::PutVint(ByteVector& into, uint64_t value, size_t width) {
  size_t written = 0;
  do {
    // The continuation bit stays on while value bits remain or the width is not reached: 300 gives
    // AC 02, and 0 at width 4 gives 80 80 80 00.
    const bool more = (value >> 7) != 0 || written + 1 < width;
    into.push_back(static_cast<uint8_t>((value & 0x7F) | (more ? 0x80 : 0)));
    value >>= 7;
    ++written;
  } while (value != 0 || written < width);
}

uint64_t Rar5Builder::FileTimeOf(int64_t unixTime) {
  // FILETIME counts 100 ns ticks from 1601, and 11644473600 is the number of seconds from there to
  // 1970.
  return static_cast<uint64_t>(unixTime + 11644473600) * 10000000u;
}

Bytes Rar5TimeRecord(Rar5Builder::TimeRecord kind, uint64_t time) {
  ByteVector record = Vint(3);
  const bool unix = kind == Rar5Builder::TimeRecord::Unix;
  Rar5Builder::PutVint(record, unix ? 0x03 : 0x02);  // mtime, Unix or FILETIME
  PutLe(record, time, unix ? 4 : 8);
  // The size in front leaves itself out: type, flags and time make 6 for Unix and 10 for FILETIME.
  // Any kind but Unix is written as FILETIME, so callers must filter out None.
  ByteVector area = Vint(record.size());
  Append(area, record);
  return area;
}

Rar5Builder& Rar5Builder::Signature() { return Raw({'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00}); }

Rar5Builder& Rar5Builder::Header(uint64_t type, uint64_t flags, const ByteVector& fields, const ByteVector& extra,
                                 const ByteVector& data, size_t sizeWidth) {
  if (!extra.empty()) flags |= 0x0001;
  if (!data.empty()) flags |= 0x0002;
  ByteVector body = Vint(type);
  PutVint(body, flags);
  // The size fields follow the flags, not the vectors: a caller that passes 0x0001 with an empty
  // extra area gets a size field of 0.
  if (flags & 0x0001) PutVint(body, extra.size());
  if (flags & 0x0002) PutVint(body, data.size());
  Append(body, fields);
  Append(body, extra);
  ByteVector checked;
  // The size counts from the type through the extra area, without its own bytes and without the
  // data.
  PutVint(checked, body.size(), sizeWidth);
  Append(checked, body);
  // Remembers where the CRC starts, for BreakLastCrc.
  lastHeader_ = bytes_.size();
  // The CRC covers the size field and the body, so padding by sizeWidth changes it too; the data
  // stays outside.
  PutLe(bytes_, Crc32(checked.data(), checked.size()), 4);
  Append(bytes_, checked);
  Append(bytes_, data);
  return *this;
}

Rar5Builder& Rar5Builder::Main(uint64_t archiveFlags, bool locator) {
  ByteVector extra;
  if (locator) {
    // Locator record, quick-open offset 0 ("did not fit") as RAR pads it.
    ByteVector record = Vint(1);
    PutVint(record, 1);
    PutVint(record, 0, 4);
    extra = Vint(record.size());
    Append(extra, record);
  }
  return Header(1, 0x0004, Vint(archiveFlags), extra);
}

Rar5Builder& Rar5Builder::Add(const File& f) {
  ByteVector fields;
  const uint64_t flags = (f.Directory ? 0x0001 : 0) | (f.HeaderTime ? 0x0002 : 0) | 0x0004;
  PutVint(fields, flags);
  PutVint(fields, f.Data.size());
  PutVint(fields, f.Directory ? 040755 : 0100644);
  if (f.HeaderTime) PutLe(fields, f.HeaderUnix, 4);
  PutLe(fields, Crc32(reinterpret_cast<const uint8_t*>(f.Data.data()), f.Data.size()), 4);
  PutVint(fields, 0);  // RAR 5 algorithm, stored
  PutVint(fields, 1);  // Unix
  // The length counts UTF-8 bytes, not characters.
  PutVint(fields, f.Name.size());
  fields.insert(fields.end(), f.Name.begin(), f.Name.end());
  const ByteVector extra = f.Record == TimeRecord::None ? ByteVector() : Rar5TimeRecord(f.Record, f.RecordTime);
  return Header(2, 0, fields, extra, ByteVector(f.Data.begin(), f.Data.end()));
}

Rar5Builder& Rar5Builder::Service(const std::string& name, size_t dataSize) {
  ByteVector fields;
  PutVint(fields, 0x0004);  // CRC32 present
  PutVint(fields, dataSize);
  PutVint(fields, 0);
  const ByteVector data(dataSize, 0x5A);
  PutLe(fields, Crc32(data.data(), data.size()), 4);
  PutVint(fields, 0);
  PutVint(fields, 1);
  PutVint(fields, name.size());
  fields.insert(fields.end(), name.begin(), name.end());
  return Header(3, 0, fields, {}, data);
}

Rar5Builder& Rar5Builder::Encryption() {
  ByteVector fields = Vint(0);  // AES-256
  PutVint(fields, 1);      // check value present
  fields.push_back(15);    // KDF count
  fields.insert(fields.end(), 16, 0x11);  // salt
  fields.insert(fields.end(), 12, 0x22);  // check value
  Header(4, 0, fields);
  // Raw leaves lastHeader_ alone, so BreakLastCrc after this call still hits the encryption
  // header.
  return Raw(ByteVector(16 + 32, 0xC3));
}

Rar5Builder& Rar5Builder::End(bool moreVolumes) { return Header(5, 0x0004, Vint(moreVolumes ? 1 : 0)); }

Rar5Builder& Rar5Builder::Raw(const ByteVector& bytes) {
  Append(bytes_, bytes);
  return *this;
}

Rar5Builder& Rar5Builder::BreakLastCrc() {
  // Needs an earlier header, and a second call for the same header flips the bit back.
  bytes_[lastHeader_] ^= 0x01;
  return *this;
}

Bytes Rar5WithCrcsMended(const uint8_t* data, size_t size) {
  Bytes bytes(data, data + size);
  if (size < 8 || std::memcmp(data, "Rar!\x1A\x07\x01\x00", 8) != 0) return bytes;
  size_t at = 8;
  while (size - at > 4) {
    // At most three bytes are offered for the size, so a longer size field ends the walk.
    Rar5Fields head(bytes.data() + at + 4, std::min<size_t>(size - at - 4, 3));
    const uint64_t headerSize = head.Vint();
    if (!head.Ok() || headerSize == 0 || headerSize > size - at - 4 - head.At()) break;
    const size_t total = 4 + head.At() + static_cast<size_t>(headerSize);
    const uint32_t crc = Crc32(bytes.data() + at + 4, total - 4);
    // The CRC is written before the fields are parsed, so a header whose fields are damaged still
    // gets a matching one.
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(crc >> (8 * i));
    Rar5Fields fields(bytes.data() + at + 4 + head.At(), static_cast<size_t>(headerSize));
    fields.Vint();  // type
    const uint64_t flags = fields.Vint();
    // The extra size is read just to reach the data size behind it.
    if (flags & 0x0001) fields.Vint();
    const uint64_t dataSize = (flags & 0x0002) ? fields.Vint() : 0;
    // Comparing with what remains keeps `at` from passing `size`, on which the unsigned
    // subtraction in the loop condition depends.
    if (!fields.Ok() || dataSize > size - at - total) break;
    at += total + static_cast<size_t>(dataSize);
  }
  return bytes;
}

}  // namespace dv::testkit
