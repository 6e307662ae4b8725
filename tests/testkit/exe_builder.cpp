/*
 * Builds executable headers as byte vectors with low bytes first. BuildDosExe and NewStyleHeader
 * fill a zeroed buffer, LinearHeader adds two fields to the latter, and Place can then put one
 * piece into another at a chosen offset. Place grows its target, but Store does not, so Store
 * needs a buffer that already reaches past the field.
 */
#include "testkit/exe_builder.h"

#include <algorithm>

namespace dv::testkit {

namespace {

void Store(std::vector<uint8_t>& into, size_t at, uint32_t value, int width) {
  for (int k = 0; k < width; ++k) into[at + static_cast<size_t>(k)] = static_cast<uint8_t>(value >> (8 * k));
}

}  // namespace

DosHeader DosImageOf(uint32_t length) {
  DosHeader h;
  // 1000 bytes give 2 pages with 488 bytes in the last one; 1024 give 2 pages and 0, which in this
  // format means a full last page.
  h.LastPageBytes = static_cast<uint16_t>(length % 512);
  h.Pages = static_cast<uint16_t>((length + 511) / 512);
  return h;
}

std::vector<uint8_t> BuildDosExe(const DosHeader& header, size_t size) {
  std::vector<uint8_t> exe(std::max<size_t>(size, 64), 0);
  Place(exe, 0, header.Magic);
  Store(exe, 2, header.LastPageBytes, 2);
  Store(exe, 4, header.Pages, 2);
  // Four paragraphs of 16 bytes are the 64 bytes the buffer has at least.
  Store(exe, 8, 4, 2);  // header paragraphs
  Store(exe, 24, header.Relocation, 2);
  Store(exe, 60, header.NewHeaderOffset, 4);
  if (!header.MarkAt28.empty()) Place(exe, 28, header.MarkAt28);
  if (!header.MarkAt30.empty()) Place(exe, 30, header.MarkAt30);
  return exe;
}

std::vector<uint8_t> NewStyleHeader(const std::string& signature, size_t size) {
  std::vector<uint8_t> h(std::max(size, signature.size()), 0);
  Place(h, 0, signature);
  return h;
}

std::vector<uint8_t> LinearHeader(const std::string& signature, uint32_t nameTableOffset,
                                  uint32_t nameTableLength) {
  std::vector<uint8_t> h = NewStyleHeader(signature, 176);
  Store(h, 136, nameTableOffset, 4);
  Store(h, 140, nameTableLength, 4);
  return h;
}

void Place(std::vector<uint8_t>& into, size_t at, const std::vector<uint8_t>& bytes) {
  if (into.size() < at + bytes.size()) into.resize(at + bytes.size());
  std::copy(bytes.begin(), bytes.end(), into.begin() + static_cast<std::ptrdiff_t>(at));
}

void Place(std::vector<uint8_t>& into, size_t at, const std::string& bytes) {
  Place(into, at, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

}  // namespace dv::testkit
