#include "formats/format_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace dv {
namespace {

// The first byte of a signature claims the file; when the bytes behind it
// differ, no later row is asked and the file is no archive.
TEST(FormatTable, FirstSignatureByteClaimsTheFile) {
  struct Case {
    std::string start;
    Claim claim;
    const char* tag;
  } cases[] = {
      {"PK\x03\x04", Claim::Matched, "ZIP"},
      {"PX\x03\x04", Claim::Refused, nullptr},
      {std::string("\x60\xEA\x20\x00", 4), Claim::Matched, "ARJ"},
      {std::string("\x60\x00", 2), Claim::Refused, nullptr},
      {"Rar!\x1A\x07", Claim::Matched, "RAR"},
      {"Rax!", Claim::Refused, nullptr},
      {"\x20\x10-lh5-", Claim::Matched, "LZH"},
      {"\x20\x10-lz5-", Claim::Refused, nullptr},
      {"PQ-lh5-", Claim::Refused, nullptr},  // the ZIP row decides before the LZH row is asked
      {"7z\xBC\xAF\x27\x1C", Claim::Matched, "7Z"},
      {"7zip", Claim::Refused, nullptr},
      {"7z-lh5-", Claim::Matched, "LZH"},  // an LZH header of size '7' is asked first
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
      EXPECT_EQ(format, FormatByTag(c.tag));
    }
  }
}

// A row whose signature begins like an earlier row's would never be
// reached: every row's own signature, alone in a block, is claimed by it.
TEST(FormatTable, EveryRowIsReachedByItsOwnSignature) {
  for (size_t i = 0; i < kArchiveFormatCount; ++i) {
    const ArchiveFormat& row = kArchiveFormats[i];
    uint8_t bytes[32] = {};
    std::memcpy(bytes + row.SignatureAt, row.Signature, std::strlen(row.Signature));
    const ArchiveFormat* format = nullptr;
    EXPECT_EQ(ClaimBySignature(bytes, format), Claim::Matched) << row.Tag;
    EXPECT_EQ(format, &row) << row.Tag;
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
