/*
 * Splits a 7z archive with a plain header into packed streams and header, and joins such parts
 * again with the header plain or packed. For a packed header, Pack compresses it with liblzma,
 * JoinSevenZipEncoded puts the result behind the other streams and describes it in a small encoded
 * header, and Archive lays out the 32-byte start header, streams and next header. Both ways of
 * joining end in SetSevenZipCrcs, which a test can also call after patching bytes.
 */
#include "testkit/sevenzip_builder.h"

#include <lzma.h>

#include <stdexcept>

#include "support/crc32.h"

namespace dv::testkit {

namespace {

constexpr size_t kStart = 32;

uint64_t Get64(const Bytes& b, size_t at) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | b[at + static_cast<size_t>(i)];
  return v;
}
void Put64(Bytes& b, size_t at, uint64_t v) {
  for (size_t i = 0; i < 8; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put32(Bytes& b, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Add(Bytes& into, const Bytes& more) { into.insert(into.end(), more.begin(), more.end()); }

// The header packed by liblzma, and the coder that unpacks it.
Bytes Pack(const Bytes& header, HeaderCoding coding, HeaderCoder& coder) {
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 6);
  options.dict_size = 1 << 16;
  lzma_filter filters[2] = {};
  // Any coding but Lzma packs as LZMA2, Plain included.
  filters[0].id = coding == HeaderCoding::Lzma ? LZMA_FILTER_LZMA1 : LZMA_FILTER_LZMA2;
  filters[0].options = &options;
  filters[1].id = LZMA_VLI_UNKNOWN;
  // Header data may grow when packed, so the buffer has half the size again and 1024 bytes to
  // spare; the resize below cuts it to what was written.
  Bytes packed(header.size() + header.size() / 2 + 1024);
  size_t written = 0;
  if (lzma_raw_buffer_encode(filters, nullptr, header.data(), header.size(), packed.data(), &written,
                             packed.size()) != LZMA_OK)
    throw std::runtime_error("liblzma could not pack the header");
  packed.resize(written);
  uint32_t propertiesSize = 0;
  lzma_properties_size(&propertiesSize, &filters[0]);
  coder.Properties.resize(propertiesSize);
  lzma_properties_encode(&filters[0], coder.Properties.data());
  coder.MethodId = coding == HeaderCoding::Lzma ? Bytes{0x03, 0x01, 0x01} : Bytes{0x21};
  return packed;
}

Bytes Archive(const Bytes& packed, const Bytes& next) {
  Bytes out(kStart, 0);
  const char signature[] = "7z\xBC\xAF\x27\x1C";
  for (size_t i = 0; i < 6; ++i) out[i] = static_cast<uint8_t>(signature[i]);
  out[7] = 4;
  // Offset and size of the next header; the offset counts from the end of the start header, so it
  // equals the size of the packed streams.
  Put64(out, 12, packed.size());
  Put64(out, 20, next.size());
  Add(out, packed);
  Add(out, next);
  SetSevenZipCrcs(out);
  return out;
}

}  // namespace

bool SplitSevenZip(const Bytes& archive, SevenZipParts& parts) {
  if (archive.size() < kStart) return false;
  const uint64_t offset = Get64(archive, 12), size = Get64(archive, 20);
  // The next header must end exactly at the end of the archive. The test for size 0 has to come
  // before the look at its first byte, which would otherwise lie past the end. On failure `parts`
  // is left as it was.
  if (kStart + offset + size != archive.size() || size == 0 || archive[kStart + offset] != 0x01) return false;
  parts.Packed.assign(archive.begin() + kStart, archive.begin() + static_cast<long>(kStart + offset));
  parts.Header.assign(archive.begin() + static_cast<long>(kStart + offset), archive.end());
  return true;
}

Bytes SevenZipNumber(uint64_t value) {
  size_t extra = 0;
  while (extra < 8 && value >= (uint64_t{1} << (7 * (extra + 1)))) ++extra;
  Bytes out;
  // The leading ones of the first byte tell how many bytes follow, and its remaining bits hold the
  // highest part of the value. 300 needs one extra byte: ones is 0x80, 300 >> 8 adds 1, so the
  // result is 81 2C.
  const uint8_t ones = static_cast<uint8_t>(0xFF00 >> extra);
  // With eight extra bytes the first holds no value bits, and a shift by 64 would be undefined.
  out.push_back(extra == 8 ? 0xFF : static_cast<uint8_t>(ones | (value >> (8 * extra))));
  for (size_t i = 0; i < extra; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  return out;
}

void SetSevenZipCrcs(Bytes& archive) {
  const uint64_t offset = Get64(archive, 12), size = Get64(archive, 20);
  if (kStart + offset + size <= archive.size())
    Put32(archive, 28, Crc32(archive.data() + kStart + offset, size));
  // Must come last: this CRC covers bytes 12 to 31, which include the next header's CRC at 28.
  Put32(archive, 8, Crc32(archive.data() + 12, 20));
}

Bytes JoinSevenZip(const SevenZipParts& parts, HeaderCoding coding) {
  if (coding == HeaderCoding::Plain) return Archive(parts.Packed, parts.Header);
  return JoinSevenZipEncoded(parts, coding, std::nullopt, std::nullopt);
}

Bytes JoinSevenZipEncoded(const SevenZipParts& parts, HeaderCoding packing, std::optional<HeaderCoder> coder,
                          std::optional<uint64_t> unpackSize, bool withCrc, std::optional<uint32_t> crc) {
  HeaderCoder used;
  const Bytes header = Pack(parts.Header, packing, used);
  // Replaces just the description; the stream stays packed as `packing` says, so the two can
  // disagree.
  if (coder) used = *coder;
  Bytes packed = parts.Packed;
  // The packed header starts where the original streams end.
  const uint64_t headerAt = packed.size();
  Add(packed, header);
  Bytes next = {0x17, 0x06};  // encoded header: pack info
  Add(next, SevenZipNumber(headerAt));
  next.push_back(0x01);  // one packed stream
  next.push_back(0x09);
  Add(next, SevenZipNumber(header.size()));
  next.push_back(0x00);
  next.insert(next.end(), {0x07, 0x0B, 0x01, 0x00, 0x01});  // one folder, inline, of one coder
  // The low four bits hold the length of the method id: 0x23 for LZMA's three bytes, 0x21 for
  // LZMA2's one. A longer id than 15 bytes would spill into the flags.
  next.push_back(static_cast<uint8_t>(0x20 | used.MethodId.size()));  // simple, with properties
  Add(next, used.MethodId);
  Add(next, SevenZipNumber(used.Properties.size()));
  Add(next, used.Properties);
  next.push_back(0x0C);
  Add(next, SevenZipNumber(unpackSize.value_or(parts.Header.size())));
  if (withCrc) {
    next.insert(next.end(), {0x0A, 0x01, 0, 0, 0, 0});
    // The CRC is that of the unpacked header, and it overwrites the four zeros just appended.
    Put32(next, next.size() - 4, crc.value_or(Crc32(parts.Header.data(), parts.Header.size())));
  }
  next.insert(next.end(), {0x00, 0x00});
  return Archive(packed, next);
}

}  // namespace dv::testkit
