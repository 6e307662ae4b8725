#include "formats/format_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "formats/rar5_scanner.h"
#include "formats/rar_scanner.h"

namespace dv {
namespace {

// A file claims the first row one of whose signatures stands whole at its
// start; bytes that only begin like a signature claim nothing, so later
// rows and the searches still get their turn.
TEST(FormatTable, TheWholeSignatureClaimsTheFile) {
  struct Case {
    std::string start;
    Claim claim;
    const char* name;
  } cases[] = {
      {"PK\x03\x04", Claim::Matched, "zip"},
      {"PX\x03\x04", Claim::None, nullptr},
      {std::string("\x60\xEA\x20\x00", 4), Claim::Matched, "arj"},
      {std::string("\x60\x00", 2), Claim::None, nullptr},
      {"Rar!\x1A\x07", Claim::Matched, "rar"},
      {std::string("Rar!\x1A\x07\x00", 7), Claim::Matched, "rar"},
      {std::string("Rar!\x1A\x07\x01\x00", 8), Claim::Matched, "rar5"},
      {"Rar!\x1A\x07\x01\x01", Claim::Matched, "rar"},  // not RAR 5's signature whole: the old walk refuses it
      {"Rar!\x1A\x07\x02", Claim::Matched, "rar"},
      {"Rax!", Claim::None, nullptr},
      {"\x20\x10-lh5-", Claim::Matched, "lzh"},
      {"\x20\x10-lhd-", Claim::Matched, "lzh"},
      {"\x20\x10-lz5-", Claim::Matched, "lzh"},
      {"\x20\x10-lzs-", Claim::Matched, "lzh"},
      {"\x20\x10-lh5x", Claim::None, nullptr},  // the '-' behind the method is part of it
      {"\x20\x10-lx5-", Claim::None, nullptr},
      {"PQ-lh5-", Claim::Matched, "lzh"},  // a header size of 'P' is no ZIP
      {"7z\xBC\xAF\x27\x1C", Claim::Matched, "sevenzip"},
      {"7zip", Claim::None, nullptr},
      {"7z-lh5-", Claim::Matched, "lzh"},  // an LZH header of size '7' is asked first
      {"MZ\x90\x00", Claim::None, nullptr},
      {std::string("MSCF\0\0\0\0", 8), Claim::Matched, "cab"},
      {"MSCX", Claim::None, nullptr},
      {std::string("\x12\x34\x1F\x00\x00\x00\x00**ACE**", 14), Claim::Matched, "ace"},
      {std::string("\x12\x34\x1F\x00\x00\x00\x00**ACE*", 13), Claim::None, nullptr},  // the zero behind a short read
  };
  for (const Case& c : cases) {
    uint8_t bytes[kSignatureReach] = {};
    std::memcpy(bytes, c.start.data(), c.start.size());
    const ArchiveFormat* format = nullptr;
    EXPECT_EQ(ClaimBySignature(bytes, static_cast<int32_t>(c.start.size()), format), c.claim) << c.start;
    if (c.name) {
      ASSERT_NE(format, nullptr) << c.start;
      EXPECT_EQ(format, FormatByName(c.name)) << c.start;
    }
  }
}

TEST(FormatTable, SignaturesCountEveryByteAndTheAnyByte) {
  const Signature zeroAtEnd(1, "ab\0");
  const uint8_t bytes[] = {'x', 'a', 'b', 0, 'y'};
  EXPECT_EQ(zeroAtEnd.Bytes.size(), 3u);
  EXPECT_TRUE(SignatureMatches(zeroAtEnd, bytes, sizeof bytes));
  EXPECT_FALSE(SignatureMatches(zeroAtEnd, bytes, 3));  // never looks past what it may
  EXPECT_FALSE(SignatureMatches(Signature(1, "ab\x01"), bytes, sizeof bytes));
  EXPECT_TRUE(SignatureMatches(Signature(0, "x?" "?\0"), bytes, sizeof bytes));
  EXPECT_FALSE(SignatureMatches(Signature(), bytes, sizeof bytes));
}

// Whether every byte string `later` matches also matches `earlier`: the
// earlier row then claims all of them, and the later one is never asked.
bool Covers(const Signature& earlier, const Signature& later) {
  for (size_t i = 0; i < earlier.Bytes.size(); ++i) {
    if (earlier.Bytes[i] == Signature::kAnyByte) continue;
    const long at = earlier.At + static_cast<long>(i) - later.At;
    if (at < 0 || at >= static_cast<long>(later.Bytes.size())) return false;
    if (later.Bytes[at] == Signature::kAnyByte || later.Bytes[at] != earlier.Bytes[i]) return false;
  }
  return true;
}

TEST(FormatTable, CoverageIsJudgedByteForByte) {
  EXPECT_TRUE(Covers(Signature(0, "Rar"), Signature(0, "Rar!\x1A\x07\x01\x00")));
  EXPECT_FALSE(Covers(Signature(0, "Rar!\x1A\x07\x01\x00"), Signature(0, "Rar")));
  EXPECT_TRUE(Covers(Signature(2, "-l?" "?-"), Signature(2, "-lh?-")));
  EXPECT_FALSE(Covers(Signature(2, "-lh?-"), Signature(2, "-l?" "?-")));
  EXPECT_FALSE(Covers(Signature(2, "-lh?-"), Signature(2, "-lz?-")));
  EXPECT_TRUE(Covers(Signature(1, "K"), Signature(0, "PK")));
  EXPECT_FALSE(Covers(Signature(0, "PK"), Signature(2, "-lh?-")));
}

// The trap a new row could fall into: a signature that an earlier row's
// claims whole, so that the new format's files go to the wrong scanner.
TEST(FormatTable, EveryRowCanBeReached) {
  for (size_t j = 0; j < kArchiveFormatCount; ++j) {
    const ArchiveFormat& later = kArchiveFormats[j];
    for (const Signature& mine : later.Signatures) {
      if (mine.Bytes.empty()) continue;
      for (size_t i = 0; i < j; ++i) {
        for (const Signature& theirs : kArchiveFormats[i].Signatures) {
          if (theirs.Bytes.empty()) continue;
          EXPECT_FALSE(Covers(theirs, mine)) << later.Name << "'s signature at " << mine.At
                                             << " is claimed by the earlier row " << kArchiveFormats[i].Name
                                             << "; put the longer signature first";
        }
      }
    }
  }
}

TEST(FormatTable, EveryRowIsComplete) {
  std::set<std::string> names;
  for (size_t i = 0; i < kArchiveFormatCount; ++i) {
    const ArchiveFormat& row = kArchiveFormats[i];
    ASSERT_NE(row.Name, nullptr);
    EXPECT_TRUE(names.insert(row.Name).second) << "two rows named " << row.Name;
    for (const char* c = row.Name; *c; ++c) EXPECT_TRUE(std::islower(*c) || std::isdigit(*c)) << row.Name;
    EXPECT_NE(row.Tag, nullptr);
    EXPECT_NE(row.Scan, nullptr) << row.Name;
    EXPECT_FALSE(row.Signatures[0].Bytes.empty()) << row.Name << " has no signature";
    bool ended = false;
    for (const Signature& s : row.Signatures) {
      if (s.Bytes.empty()) {
        ended = true;
      } else {
        EXPECT_FALSE(ended) << row.Name << ": a signature behind an empty one is never tested";
      }
      // A one-byte signature claims only with the validator's consent.
      if (!s.Bytes.empty() && IsWeakSignature(s)) {
        EXPECT_NE(row.Validate, nullptr) << row.Name;
      }
      EXPECT_GE(s.At, 0) << row.Name;
      EXPECT_LE(s.At + static_cast<int>(s.Bytes.size()), kSignatureReach) << row.Name;
      // Beyond the bytes a detection always delivers stands the zero behind
      // a short file, which must never complete a signature.
      for (size_t b = 0; b < s.Bytes.size(); ++b) {
        if (s.At + static_cast<int>(b) < kLeastSignatureBytes) continue;
        EXPECT_TRUE(s.Bytes[b] != Signature::kAnyByte && s.Bytes[b] != '\0') << row.Name << " at " << s.At + b;
      }
    }
    // ".XYZ" back to back, upper case, as the empty-file test compares them.
    const std::string ext = row.Extensions ? row.Extensions : "";
    EXPECT_TRUE(ext.size() >= 2 && ext[0] == '.') << row.Name << ": " << ext;
    for (char c : ext) EXPECT_FALSE(std::islower(static_cast<unsigned char>(c))) << row.Name << ": " << ext;
  }
  EXPECT_EQ(FormatByName("nosuch"), nullptr);
}

// Today's formats keep their order in the usage text and their extensions
// in the empty-file test; new rows add theirs.
TEST(FormatTable, TodaysListsComeFromTheRows) {
  const std::string tags = "," + FormatTagList(",") + ",";
  size_t last = 0;
  for (const char* tag : {",ZIP,", ",ARJ,", ",RAR,", ",LZH,"}) {
    const size_t at = tags.find(tag);
    ASSERT_NE(at, std::string::npos) << tag;
    EXPECT_EQ(at, tags.rfind(tag)) << tag << " named twice";  // rows of one family share a tag
    EXPECT_GE(at, last) << tag;
    last = at;
  }
  const std::string extensions = FormatExtensionList();
  for (const char* ext : {".ZIP", ".ARJ", ".RAR", ".LZH"}) EXPECT_NE(extensions.find(ext), std::string::npos) << ext;
}

// What the table drives outside the program: a fuzz target per row (one
// line, the row's name), the dictionary's signatures, and the formats the
// README and the manual page name.
std::string SourceFile(const std::string& relative) {
  std::ifstream in(std::string(DALVOREN_SOURCE) + "/" + relative, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The entries of a libFuzzer dictionary, their escapes resolved.
std::vector<std::string> DictionaryEntries(const std::string& text) {
  std::vector<std::string> entries;
  size_t at = 0;
  while ((at = text.find("=\"", at)) != std::string::npos) {
    std::string entry;
    size_t i = at + 2;
    for (; i < text.size() && text[i] != '"'; ++i) {
      if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'x' && i + 3 < text.size()) {
        entry += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
        i += 3;
      } else if (text[i] == '\\' && i + 1 < text.size()) {
        entry += text[++i];
      } else {
        entry += text[i];
      }
    }
    entries.push_back(entry);
    at = i;
  }
  return entries;
}

TEST(FormatTable, EveryRowHasItsFuzzTargetAndDictionaryEntry) {
  if (SourceFile("README.md").empty()) GTEST_SKIP() << "the source tree is not reachable from here";
  const std::vector<std::string> dictionary = DictionaryEntries(SourceFile("fuzz/formats.dict"));
  ASSERT_FALSE(dictionary.empty());
  for (size_t i = 0; i < kArchiveFormatCount; ++i) {
    const ArchiveFormat& row = kArchiveFormats[i];
    const std::string target = "fuzz/scan_" + std::string(row.Name) + "_fuzzer.cpp";
    EXPECT_NE(SourceFile(target).find("FuzzScanner(\"" + std::string(row.Name) + "\""), std::string::npos)
        << target << " is missing or does not fuzz the row " << row.Name;
    for (const Signature& s : row.Signatures) {
      if (s.Bytes.empty()) continue;
      bool found = false;
      for (const std::string& entry : dictionary) {
        std::vector<uint8_t> bytes(static_cast<size_t>(s.At), 0);
        bytes.insert(bytes.end(), entry.begin(), entry.end());
        found = found || SignatureMatches(s, bytes.data(), bytes.size());
      }
      EXPECT_TRUE(found) << "fuzz/formats.dict holds no entry for a signature of " << row.Name;
    }
  }
}

TEST(FormatTable, TheReadmeAndTheManualNameEveryFormat) {
  const std::string readme = SourceFile("README.md"), manual = SourceFile("man/dalvoren.1");
  if (readme.empty()) GTEST_SKIP() << "the source tree is not reachable from here";
  ASSERT_FALSE(manual.empty());
  for (size_t i = 0; i < kArchiveFormatCount; ++i) {
    const ArchiveFormat& row = kArchiveFormats[i];
    EXPECT_NE(readme.find("`" + std::string(row.Tag) + "`"), std::string::npos) << "README.md: " << row.Tag;
    EXPECT_NE(manual.find(row.Tag), std::string::npos) << "man/dalvoren.1: " << row.Tag;
    const std::string ext = row.Extensions;
    for (size_t at = 0; at < ext.size();) {
      const size_t next = std::min(ext.find('.', at + 1), ext.size());
      const std::string one = ext.substr(at, next - at);
      EXPECT_NE(readme.find("`" + one + "`"), std::string::npos) << "README.md: " << one;
      EXPECT_NE(manual.find(one), std::string::npos) << "man/dalvoren.1: " << one;
      at = next;
    }
  }
}

}  // namespace
}  // namespace dv
