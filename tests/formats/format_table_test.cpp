#include "formats/format_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "formats/rar5_scanner.h"
#include "formats/rar_scanner.h"

namespace dv {
namespace {

// The first byte of a signature claims the file for the rows whose
// signatures begin with it there; when none of them matches, no other row
// is asked and the file is no archive.
TEST(FormatTable, FirstSignatureByteClaimsTheFile) {
  struct Case {
    std::string start;
    Claim claim;
    const char* tag;
    ScannerFn scan = nullptr;
  } cases[] = {
      {"PK\x03\x04", Claim::Matched, "ZIP"},
      {"PX\x03\x04", Claim::Refused, nullptr},
      {std::string("\x60\xEA\x20\x00", 4), Claim::Matched, "ARJ"},
      {std::string("\x60\x00", 2), Claim::Refused, nullptr},
      {std::string("Rar!\x1A\x07\x00", 7), Claim::Matched, "RAR", ScanRar},
      {std::string("Rar!\x1A\x07\x01\x00", 8), Claim::Matched, "RAR", ScanRar5},
      {"Rar!\x1A\x07\x02", Claim::Matched, "RAR", ScanRar},  // a newer format: the old walk refuses it
      {"Rar", Claim::Matched, "RAR", ScanRar},
      {"Rax!", Claim::Refused, nullptr},
      {"\x20\x10-lh5-", Claim::Matched, "LZH"},
      {"\x20\x10-lz5-", Claim::Refused, nullptr},
      {"PQ-lh5-", Claim::Refused, nullptr},  // the ZIP row decides before the LZH row is asked
      {"MZ\x90\x00", Claim::None, nullptr},
  };
  for (const Case& c : cases) {
    uint8_t bytes[16] = {};
    std::memcpy(bytes, c.start.data(), c.start.size());
    const ArchiveFormat* format = nullptr;
    EXPECT_EQ(ClaimBySignature(bytes, format), c.claim) << c.start;
    if (c.tag) {
      ASSERT_NE(format, nullptr) << c.start;
      EXPECT_STREQ(format->Tag, c.tag);
      if (c.scan) {
        EXPECT_EQ(format->Scan, c.scan) << c.start;
      }
    }
  }
}

// A row whose signature begins with an earlier row's whole signature, at
// the same place, would never be reached.
TEST(FormatTable, EveryRowCanBeReached) {
  for (size_t later = 0; later < kArchiveFormatCount; ++later) {
    const ArchiveFormat& row = kArchiveFormats[later];
    uint8_t bytes[16] = {};
    std::memcpy(bytes + row.SignatureAt, row.Signature, std::strlen(row.Signature));
    const ArchiveFormat* format = nullptr;
    EXPECT_EQ(ClaimBySignature(bytes, format), Claim::Matched) << row.Tag << " " << later;
    EXPECT_EQ(format, &row) << row.Tag << " " << later << " is taken by an earlier row";
  }
}

TEST(FormatTable, OnlyArjIsSearchedForWithoutASignature) {
  for (size_t i = 0; i < kArchiveFormatCount; ++i) {
    const ArchiveFormat& row = kArchiveFormats[i];
    EXPECT_NE(row.Scan, nullptr) << row.Tag;
    EXPECT_EQ(row.Locate != nullptr, std::string(row.Tag) == "ARJ") << row.Tag;
  }
  EXPECT_EQ(FormatByTag("ARC"), nullptr);
}

}  // namespace
}  // namespace dv
