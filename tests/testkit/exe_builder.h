#pragma once
// Byte-builders for executable headers: the DOS (MZ) header and the
// new-style headers behind it (NE, LE, LX, PE), enough for code that finds
// where an archive behind a program begins.
#include <cstdint>
#include <string>
#include <vector>

namespace dv::testkit {

struct DosHeader {
  std::string Magic = "MZ";  // or "ZM"
  uint16_t LastPageBytes = 0;
  uint16_t Pages = 0;
  uint16_t Relocation = 0x1C;  // 64 and up announces a new-style header
  uint32_t NewHeaderOffset = 0;
  std::string MarkAt28;  // e.g. "RJSX", "LZ91"
  std::string MarkAt30;  // e.g. "PKLITE"
};

// The page fields that describe a load image of `length` bytes.
DosHeader DosImageOf(uint32_t length);

// The 64-byte header, padded with zeros to `size` bytes (never shorter than 64).
std::vector<uint8_t> BuildDosExe(const DosHeader& header, size_t size = 64);

// A new-style header of `size` bytes beginning with `signature` ("NE", "PE\0\0").
std::vector<uint8_t> NewStyleHeader(const std::string& signature, size_t size = 64);
// An LE or LX header (176 bytes) with the non-resident name table's offset
// (from the file's start) at 136 and its length at 140.
std::vector<uint8_t> LinearHeader(const std::string& signature, uint32_t nameTableOffset,
                                  uint32_t nameTableLength);

// Copies `bytes` into `into` at `at`, growing it with zeros as needed.
void Place(std::vector<uint8_t>& into, size_t at, const std::vector<uint8_t>& bytes);
void Place(std::vector<uint8_t>& into, size_t at, const std::string& bytes);

}  // namespace dv::testkit
