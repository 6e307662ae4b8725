/*
 * Builds ARJ headers from an ArjEntry, taking sizes and check values as given so that odd archives
 * can be written. ArjHeader does the layout; ArjMainHeader calls it and then patches one field.
 * Concat joins the pieces into an archive, usually closed by ArjEnd.
 */
#include "testkit/arj_builder.h"


namespace dv::testkit {

namespace {

void PutWord(Bytes& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void PutLong(Bytes& out, uint32_t value) {
  PutWord(out, value & 0xFFFF);
  PutWord(out, value >> 16);
}

void SetLong(Bytes& out, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

Bytes ArjHeader(const ArjEntry& entry) {
  // The basic header as it lies behind the id and size word (offset 4 on).
  Bytes basic(entry.FirstHeaderSize, 0);
  // Fields are set only where the chosen header size has room, so a short FirstHeaderSize drops
  // the later ones instead of writing past the end. Offsets here are 4 less than in the finished
  // header.
  if (basic.size() >= 1) basic[0] = entry.FirstHeaderSize;
  if (basic.size() >= 4) {
    basic[1] = 11;  // archiver version
    basic[2] = 1;   // minimum version
    basic[3] = entry.HostOs;
  }
  if (basic.size() >= 7) basic[6] = entry.FileType;
  if (basic.size() >= 12) SetLong(basic, 8, entry.Date);
  if (basic.size() >= 16) SetLong(basic, 12, entry.CompressedSize);
  if (basic.size() >= 20) SetLong(basic, 16, entry.CompressedSize);  // original size
  basic.insert(basic.end(), entry.Name.begin(), entry.Name.end());
  basic.push_back(0);
  basic.insert(basic.end(), entry.Comment.begin(), entry.Comment.end());
  basic.push_back(0);

  Bytes out{0x60, 0xEA};
  // With the defaults this is 30 + 8 + 1 + 0 + 1 = 40: fixed part, name, empty comment and two
  // zeros.
  PutWord(out, static_cast<uint32_t>(basic.size()));
  out.insert(out.end(), basic.begin(), basic.end());
  PutLong(out, entry.CheckValue);
  for (const Bytes& ext : entry.Extended) {
    PutWord(out, static_cast<uint32_t>(ext.size()));
    out.insert(out.end(), ext.begin(), ext.end());
    PutLong(out, entry.ExtendedCheckValue);
  }
  // Without this word, whatever is appended next stands where a reader expects an extended
  // header's size.
  if (entry.TerminateExtended) PutWord(out, 0);
  out.insert(out.end(), entry.CompressedSize, 0xA5);
  return out;
}

Bytes ArjMainHeader(uint32_t field16, uint8_t hostOs) {
  ArjEntry main;
  main.FileType = 2;
  main.HostOs = hostOs;
  main.FirstHeaderSize = 34;
  main.Date = Packed(2001, 2, 3, 4, 5, 6);
  main.Name = "TEST.ARJ";
  Bytes out = ArjHeader(main);
  // Offset 16 is the compressed size written at 12 in the basic header. Patching it afterwards
  // changes the field without adding data bytes, and the check value is a given number, so it
  // stays as it was.
  SetLong(out, 16, field16);  // holds another meaning in a main header
  return out;
}

Bytes ArjEnd() { return Bytes{0x60, 0xEA, 0x00, 0x00}; }

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

MemberRules ArjTestRules() {
  MemberRules rules;
  rules.Verbose = true;
  rules.Window.Upper = Packed(2030, 1, 1);
  return rules;
}

}  // namespace dv::testkit
