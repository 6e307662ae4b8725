/*
 * Builds ZIP archives, stored without compression, from a list of members. BuildZip writes each
 * member's local header, data and optional data descriptor, noting the offsets, then the central
 * directory that refers back to them, then the end records. The record functions can also be used
 * alone to put together unusual archives. Headers are filled by PutWord and PutLong at fixed
 * offsets, and the variable parts are appended once the fixed part has its full length.
 */
#include "testkit/zip_builder.h"

namespace dv::testkit {

namespace {

uint32_t Crc32(const std::string& data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : data) {
    crc ^= c;
    // The mask is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Lengths wrap at 16 bits: 65537 bytes would be recorded as 1.
uint16_t Len16(const std::string& s) { return static_cast<uint16_t>(s.size()); }

std::string LittleEndian(uint64_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
  return out;
}

}  // namespace

void PutWord(Bytes& into, size_t at, uint16_t value) {
  // Grows the vector as needed, with zeros in any gap, so a header can be filled field by field;
  // bytes already there are overwritten.
  if (into.size() < at + 2) into.resize(at + 2);
  into[at] = static_cast<uint8_t>(value);
  into[at + 1] = static_cast<uint8_t>(value >> 8);
}

void PutLong(Bytes& into, size_t at, uint32_t value) {
  PutWord(into, at, static_cast<uint16_t>(value));
  PutWord(into, at + 2, static_cast<uint16_t>(value >> 16));
}

void Append(Bytes& into, const Bytes& more) { into.insert(into.end(), more.begin(), more.end()); }
void Append(Bytes& into, const std::string& more) { into.insert(into.end(), more.begin(), more.end()); }

std::string ExtraSubfield(uint16_t id, const std::string& data) {
  Bytes head;
  PutWord(head, 0, id);
  // The size leaves out the four bytes of id and size.
  PutWord(head, 2, Len16(data));
  return std::string(head.begin(), head.end()) + data;
}

std::string TimestampField(uint32_t unixTime, uint8_t flags) {
  return ExtraSubfield(0x5455, std::string(1, static_cast<char>(flags)) + LittleEndian(unixTime, 4));
}

std::string NtfsField(uint64_t modified) {
  const std::string times = LittleEndian(modified, 8) + LittleEndian(modified, 8) + LittleEndian(modified, 8);
  // Four reserved bytes, then attribute 1 with its 24 bytes: the same time three times, for
  // modification, access and creation.
  return ExtraSubfield(0x000A, std::string(4, '\0') + LittleEndian(1, 2) + LittleEndian(24, 2) + times);
}

uint64_t FileTimeOf(int64_t unixTime, uint32_t ticks) {
  return static_cast<uint64_t>(unixTime + 11644473600) * 10000000u + ticks;
}

std::string UnicodePathField(const std::string& storedName, const std::string& utf8, uint8_t version) {
  // The CRC of the stored name ties the field to it; a reader can ignore the UTF-8 name when the
  // two no longer match.
  return ExtraSubfield(0x7075, std::string(1, static_cast<char>(version)) + LittleEndian(Crc32(storedName), 4) + utf8);
}

std::string Zip64Field(const ZipMember& m, bool central, uint64_t localOffset) {
  std::string values = LittleEndian(m.Data.size(), 8) + LittleEndian(m.Data.size(), 8);
  // The central copy has 24 bytes of values, the local one 16, as a local header has no offset to
  // give.
  if (central) values += LittleEndian(localOffset, 8);
  return ExtraSubfield(0x0001, values);
}

std::string LocalExtra(const ZipMember& m) { return m.Zip64 ? Zip64Field(m, false, 0) + m.Extra : m.Extra; }

Bytes LocalHeader(const ZipMember& m) {
  Bytes h = {'P', 'K', 3, 4};
  // Zip64 wins over the data descriptor: the sizes then read 0xFFFFFFFF and the real ones stand in
  // the extra field. With a descriptor alone they are 0.
  const uint32_t size = m.Zip64 ? 0xFFFFFFFF : m.DataDescriptor ? 0 : static_cast<uint32_t>(m.Data.size());
  PutWord(h, 4, 10);
  PutWord(h, 6, static_cast<uint16_t>(m.Flags | (m.DataDescriptor ? 0x0008 : 0)));
  PutWord(h, 8, 0);
  PutLong(h, 10, static_cast<uint32_t>(m.Date));
  // A descriptor moves the CRC behind the data; the central header carries it in either case.
  PutLong(h, 14, m.DataDescriptor ? 0 : Crc32(m.Data));
  PutLong(h, 18, size);
  PutLong(h, 22, size);
  PutWord(h, 26, Len16(m.Name));
  const std::string extra = LocalExtra(m);
  PutWord(h, 28, Len16(extra));
  Append(h, m.Name);
  Append(h, extra);
  return h;
}

Bytes CentralHeader(const ZipMember& m, uint32_t localOffset) {
  Bytes h = {'P', 'K', 1, 2};
  PutWord(h, 4, m.MadeBy);
  PutWord(h, 6, 10);
  PutWord(h, 8, static_cast<uint16_t>(m.Flags | (m.DataDescriptor ? 0x0008 : 0)));
  PutWord(h, 10, 0);
  PutLong(h, 12, static_cast<uint32_t>(m.Date));
  PutLong(h, 16, Crc32(m.Data));
  const uint32_t size = m.Zip64 ? 0xFFFFFFFF : static_cast<uint32_t>(m.Data.size());
  PutLong(h, 20, size);
  PutLong(h, 24, size);
  PutWord(h, 28, Len16(m.Name));
  // The Zip64 values come first, and CentralExtra appears here but not in the local header.
  const std::string extra = (m.Zip64 ? Zip64Field(m, true, localOffset) : std::string()) + m.Extra + m.CentralExtra;
  PutWord(h, 30, Len16(extra));
  PutWord(h, 32, Len16(m.Comment));
  PutWord(h, 34, 0);
  PutWord(h, 36, 0);
  PutLong(h, 38, m.ExternalAttr);
  PutLong(h, 42, m.Zip64 ? 0xFFFFFFFF : localOffset);
  Append(h, m.Name);
  Append(h, extra);
  Append(h, m.Comment);
  return h;
}

Bytes EndRecord(uint16_t entries, uint32_t directorySize, uint32_t directoryOffset,
                const std::string& comment) {
  Bytes r = {'P', 'K', 5, 6};
  PutWord(r, 4, 0);
  PutWord(r, 6, 0);
  PutWord(r, 8, entries);
  PutWord(r, 10, entries);
  PutLong(r, 12, directorySize);
  PutLong(r, 16, directoryOffset);
  PutWord(r, 20, Len16(comment));
  Append(r, comment);
  return r;
}

Bytes Zip64EndRecord(uint64_t entries, uint64_t directorySize, uint64_t directoryOffset,
                     const std::string& extensible) {
  // The size field leaves out the signature and itself: 44 is what the fixed fields behind them
  // take (2+2+4+4 and four times 8), so the whole record has 56 bytes plus the extensible data.
  const std::string r = std::string("PK\x06\x06", 4) + LittleEndian(44 + extensible.size(), 8) +
                        LittleEndian(45, 2) + LittleEndian(45, 2) + LittleEndian(0, 4) + LittleEndian(0, 4) +
                        LittleEndian(entries, 8) + LittleEndian(entries, 8) + LittleEndian(directorySize, 8) +
                        LittleEndian(directoryOffset, 8) + extensible;
  return Bytes(r.begin(), r.end());
}

Bytes Zip64Locator(uint64_t recordOffset) {
  const std::string r =
      std::string("PK\x06\x07", 4) + LittleEndian(0, 4) + LittleEndian(recordOffset, 8) + LittleEndian(1, 4);
  return Bytes(r.begin(), r.end());
}

Bytes BuildZip(const std::vector<ZipMember>& members, const std::string& comment) {
  ZipEnd end;
  end.Comment = comment;
  return BuildZip(members, end);
}

Bytes BuildZip(const std::vector<ZipMember>& members, const ZipEnd& end) {
  Bytes zip;
  std::vector<uint64_t> offsets;
  for (const ZipMember& m : members) {
    // Taken before anything is appended, so it is the position of this member's local header.
    offsets.push_back(zip.size());
    Append(zip, LocalHeader(m));
    Append(zip, m.Data);
    if (m.DataDescriptor) {
      // The descriptor's sizes are 8 bytes wide for a Zip64 member and 4 otherwise.
      const int width = m.Zip64 ? 8 : 4;
      const std::string d = std::string("PK\x07\x08", 4) + LittleEndian(Crc32(m.Data), 4) +
                            LittleEndian(m.Data.size(), width) + LittleEndian(m.Data.size(), width);
      Append(zip, d);
    }
  }
  const uint64_t directoryOffset = zip.size();
  for (size_t i = 0; i < members.size(); ++i)
    Append(zip, CentralHeader(members[i], static_cast<uint32_t>(offsets[i])));
  // Measured before any end record is added, so it covers the central headers alone.
  const uint64_t directorySize = zip.size() - directoryOffset;
  if (!end.Zip64) {
    Append(zip, EndRecord(static_cast<uint16_t>(members.size()), static_cast<uint32_t>(directorySize),
                          static_cast<uint32_t>(directoryOffset), end.Comment));
    return zip;
  }
  // The locator has to point at the Zip64 record, so its position is kept before that record is
  // written.
  const uint64_t recordOffset = zip.size();
  Append(zip, Zip64EndRecord(members.size(), directorySize, directoryOffset, end.Zip64Extensible));
  Append(zip, Zip64Locator(recordOffset));
  // Full-range values send the reader to the Zip64 record for the real counts, size and offset.
  Append(zip, EndRecord(0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, end.Comment));
  return zip;
}

}  // namespace dv::testkit
