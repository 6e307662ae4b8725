#include "testkit/zip_builder.h"

namespace dv::testkit {

namespace {

uint32_t Crc32(const std::string& data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : data) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

uint16_t Len16(const std::string& s) { return static_cast<uint16_t>(s.size()); }

std::string LittleEndian(uint64_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
  return out;
}

}  // namespace

PackedDateTime Packed(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                      unsigned second) {
  DateTimeParts p;
  p.Year = year;
  p.Month = month;
  p.Day = day;
  p.Hour = hour;
  p.Min = minute;
  p.Sec = second;
  return PackDateTime(p);
}

void PutWord(Bytes& into, size_t at, uint16_t value) {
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
  PutWord(head, 2, Len16(data));
  return std::string(head.begin(), head.end()) + data;
}

std::string TimestampField(uint32_t unixTime, uint8_t flags) {
  return ExtraSubfield(0x5455, std::string(1, static_cast<char>(flags)) + LittleEndian(unixTime, 4));
}

std::string NtfsField(uint64_t modified) {
  const std::string times = LittleEndian(modified, 8) + LittleEndian(modified, 8) + LittleEndian(modified, 8);
  return ExtraSubfield(0x000A, std::string(4, '\0') + LittleEndian(1, 2) + LittleEndian(24, 2) + times);
}

uint64_t FileTimeOf(int64_t unixTime, uint32_t ticks) {
  return static_cast<uint64_t>(unixTime + 11644473600) * 10000000u + ticks;
}

std::string UnicodePathField(const std::string& storedName, const std::string& utf8, uint8_t version) {
  return ExtraSubfield(0x7075, std::string(1, static_cast<char>(version)) + LittleEndian(Crc32(storedName), 4) + utf8);
}

Bytes LocalHeader(const ZipMember& m) {
  Bytes h = {'P', 'K', 3, 4};
  const uint32_t size = m.DataDescriptor ? 0 : static_cast<uint32_t>(m.Data.size());
  PutWord(h, 4, 10);
  PutWord(h, 6, static_cast<uint16_t>(m.Flags | (m.DataDescriptor ? 0x0008 : 0)));
  PutWord(h, 8, 0);
  PutLong(h, 10, static_cast<uint32_t>(m.Date));
  PutLong(h, 14, m.DataDescriptor ? 0 : Crc32(m.Data));
  PutLong(h, 18, size);
  PutLong(h, 22, size);
  PutWord(h, 26, Len16(m.Name));
  PutWord(h, 28, Len16(m.Extra));
  Append(h, m.Name);
  Append(h, m.Extra);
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
  PutLong(h, 20, static_cast<uint32_t>(m.Data.size()));
  PutLong(h, 24, static_cast<uint32_t>(m.Data.size()));
  PutWord(h, 28, Len16(m.Name));
  PutWord(h, 30, Len16(m.Extra + m.CentralExtra));
  PutWord(h, 32, Len16(m.Comment));
  PutWord(h, 34, 0);
  PutWord(h, 36, 0);
  PutLong(h, 38, m.ExternalAttr);
  PutLong(h, 42, localOffset);
  Append(h, m.Name);
  Append(h, m.Extra);
  Append(h, m.CentralExtra);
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

Bytes BuildZip(const std::vector<ZipMember>& members, const std::string& comment) {
  Bytes zip;
  std::vector<uint32_t> offsets;
  for (const ZipMember& m : members) {
    offsets.push_back(static_cast<uint32_t>(zip.size()));
    Append(zip, LocalHeader(m));
    Append(zip, m.Data);
    if (m.DataDescriptor) {
      Bytes d = {'P', 'K', 7, 8};
      PutLong(d, 4, Crc32(m.Data));
      PutLong(d, 8, static_cast<uint32_t>(m.Data.size()));
      PutLong(d, 12, static_cast<uint32_t>(m.Data.size()));
      Append(zip, d);
    }
  }
  const uint32_t directoryOffset = static_cast<uint32_t>(zip.size());
  for (size_t i = 0; i < members.size(); ++i) Append(zip, CentralHeader(members[i], offsets[i]));
  const uint32_t directorySize = static_cast<uint32_t>(zip.size()) - directoryOffset;
  Append(zip, EndRecord(static_cast<uint16_t>(members.size()), directorySize, directoryOffset, comment));
  return zip;
}

}  // namespace dv::testkit
