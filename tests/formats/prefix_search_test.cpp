#include "formats/prefix_search.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/sfx_detection.h"
#include "support/crc32.h"
#include "support/platform.h"
#include "testkit/arc_builder.h"
#include "testkit/arj_builder.h"
#include "testkit/exe_builder.h"
#include "testkit/files.h"
#include "testkit/lzh_builder.h"
#include "testkit/memory_byte_file.h"
#include "testkit/rar_builder.h"
#include "testkit/test_scan.h"
#include "testkit/zip_builder.h"

namespace dv {
namespace {

using testkit::Bytes;
using testkit::Packed;
using testkit::Place;

constexpr size_t kPrefixSize = 3000;

// What lies behind the program's code in its file: no signature of any format.
Bytes Filler(size_t size) {
  Bytes b(size);
  for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>('a' + i % 23);
  return b;
}

Bytes WithFiller(Bytes head) {
  Bytes all = Filler(kPrefixSize);
  Place(all, 0, head);
  return all;
}

Bytes DosPrefix() { return WithFiller(testkit::BuildDosExe(testkit::DosImageOf(612), 612)); }

Bytes PePrefix() {
  testkit::DosHeader header;
  header.Relocation = 0x40;
  header.NewHeaderOffset = 0x80;
  Bytes exe = testkit::BuildDosExe(header, 0x80);
  Place(exe, 0x80, testkit::NewStyleHeader("PE\0\0"));
  return WithFiller(exe);
}

Bytes TextPrefix(const std::string& text) { return WithFiller(Bytes(text.begin(), text.end())); }

const PackedDateTime kDate = Packed(2004, 6, 5, 4, 3, 2);

// A RAR 1.5-4 archive with its main header's check value right.
Bytes Rar() {
  testkit::RarBuilder rar;
  rar.Marker().MainHeader().Add({"member.txt", kDate, 0x20, 2, 3});
  Bytes b = rar.Bytes();
  testkit::PutWord(b, 7, static_cast<uint16_t>(Crc32(b.data() + 9, 11)));
  return b;
}

// An LZH level-0 member with its header sum right, and the end byte.
Bytes Lzh0(const char* method = "-lh5-") {
  testkit::LzhBuilder lzh;
  lzh.Level0({"member.txt", kDate, 0, "", false, method, 3});
  Bytes b = lzh.End().Bytes();
  uint8_t sum = 0;
  for (size_t i = 2; i < 2u + b[0]; ++i) sum = static_cast<uint8_t>(sum + b[i]);
  b[1] = sum;
  return b;
}

uint16_t LhaCrc(const Bytes& b) {
  uint16_t crc = 0;
  for (uint8_t byte : b) {
    crc ^= byte;
    for (int i = 0; i < 8; ++i) crc = static_cast<uint16_t>(crc & 1 ? (crc >> 1) ^ 0xA001 : crc >> 1);
  }
  return crc;
}

// An LZH level-2 member: base header, header-CRC and name extended headers.
Bytes Lzh2(bool crcRight = true) {
  const std::string name = "member.txt";
  Bytes h(26, 0);
  Place(h, 2, "-lh5-");
  testkit::PutLong(h, 7, 3);
  testkit::PutLong(h, 11, 3);
  testkit::PutLong(h, 15, 1086408182);  // 2004-06-05 04:03:02 UTC
  h[19] = 0x20;
  h[20] = 2;
  h[23] = 'U';
  testkit::PutWord(h, 24, 5);
  Bytes crcExt = {0x00, 0, 0};
  testkit::Append(h, crcExt);
  testkit::PutWord(h, h.size(), static_cast<uint16_t>(3 + name.size()));
  h.push_back(0x01);
  testkit::Append(h, name);
  testkit::PutWord(h, h.size(), 0);
  testkit::PutWord(h, 0, static_cast<uint16_t>(h.size()));
  testkit::PutWord(h, 27, static_cast<uint16_t>(LhaCrc(h) ^ (crcRight ? 0 : 1)));
  testkit::Append(h, Bytes{1, 2, 3, 0});
  return h;
}

// An ARJ archive whose header check values are right.
Bytes Arj() {
  Bytes main = testkit::ArjMainHeader(0, 0);
  testkit::ArjEntry entry;
  entry.Date = static_cast<uint32_t>(kDate);
  entry.Name = "MEMBER.TXT";
  Bytes file = testkit::ArjHeader(entry);
  for (Bytes* h : {&main, &file}) {
    const uint16_t size = static_cast<uint16_t>((*h)[2] | (*h)[3] << 8);
    testkit::PutLong(*h, 4u + size, Crc32(h->data() + 4, size));
  }
  return testkit::Concat({main, file, testkit::ArjEnd()});
}

// An ARC of two members, the older first.
Bytes Arc() {
  testkit::ArcBuilder arc;
  arc.Member("OLDER.TXT", Packed(2001, 1, 1)).Member("MEMBER.TXT", kDate, 8, 3, 9).End();
  return arc.Data();
}

// A ZOO whose positions count from its own start.
Bytes Zoo() {
  testkit::ZooBuilder zoo;
  testkit::ZooBuilder::Entry e;
  e.ShortName = "member.txt";
  e.Date = kDate;
  zoo.Add(e).Trailer();
  return zoo.Data();
}

// A ZIP whose offsets count from its own start, as when it was made alone.
Bytes Zip() { return testkit::BuildZip({{"member.txt", kDate, "text"}}); }

class PrefixSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    scan_.Rules().Window.Upper = Packed(2026, 12, 22);
    CaptureOutput(&out_);
  }
  void TearDown() override { CaptureOutput(nullptr); }

  // The detection, then the search as the handler runs it: the tag found
  // (empty for none) and the scan's date.
  std::string Find(const Bytes& bytes, bool namedCom, PackedDateTime* date = nullptr) {
    scan_.NextFile();
    scan_.Ctx.NamedAsComProgram = namedCom;
    MemoryByteFile file(bytes.data(), bytes.size());
    decltype(scan_.Scan().StartOffset) start = -1;
    if (!DetectSfx(file, scan_.Ctx, start)) return "no detection";
    scan_.Scan().StartOffset = start;
    const ArchiveFormat* format = nullptr;
    if (!FindArchiveBehindPrefix(file, scan_.Ctx, static_cast<int64_t>(bytes.size()), format)) return "";
    if (date) *date = format->Scan(file, scan_.Ctx, scan_.Scan().StartOffset, static_cast<int64_t>(bytes.size()));
    return format->Tag;
  }

  testkit::TestScan scan_;
  std::string out_;
};

TEST_F(PrefixSearch, EachArchiveBehindEachPrefix) {
  struct Prefix {
    const char* what;
    Bytes bytes;
    bool program;
    bool namedCom;
  } prefixes[] = {
      {"DOS program, archive far behind its image", DosPrefix(), true, false},
      {"Windows program", PePrefix(), true, false},
      {"ELF program", TextPrefix("\x7F" "ELF\2\1\1"), true, false},
      {"shell script", TextPrefix("#!/bin/sh\nexit 0\n"), true, false},
      {"a file named .COM", TextPrefix("\xE9\x10\x01"), true, true},
      {"a picture", TextPrefix("\xFF\xD8\xFF\xE0\0\x10JFIF"), false, false},
  };
  struct Archive {
    const char* tag;
    Bytes bytes;
    bool behindAnything;  // found behind a prefix that is no program
  } archives[] = {
      {"RAR", Rar(), false}, {"LZH", Lzh0(), false}, {"LZH", Lzh0("-lz5-"), false},
      {"LZH", Lzh2(), false}, {"ARJ", Arj(), false}, {"ZIP", Zip(), true},
      {"ARC", Arc(), false},  {"ZOO", Zoo(), false},
  };
  for (const Prefix& prefix : prefixes) {
    for (const Archive& archive : archives) {
      Bytes file = prefix.bytes;
      testkit::Append(file, archive.bytes);
      const std::string what = std::string(archive.tag) + " behind a " + prefix.what;
      PackedDateTime date = 0;
      const bool found = prefix.program || archive.behindAnything;
      ASSERT_EQ(Find(file, prefix.namedCom, &date), found ? archive.tag : "") << what;
      if (!found) continue;
      EXPECT_EQ(scan_.Scan().StartOffset, static_cast<int32_t>(kPrefixSize)) << what;
      EXPECT_EQ(scan_.Scan().SelfExtracting, prefix.program) << what;
      EXPECT_EQ(scan_.Scan().ZipBehindPrefix, std::string(archive.tag) == "ZIP") << what;
      EXPECT_EQ(date, kDate) << what;
      EXPECT_EQ(scan_.Scan().FileCount, std::string(archive.tag) == "ARC" ? 2u : 1u) << what;
    }
  }
}

TEST_F(PrefixSearch, OnlyHeadersThatCheckOutAreTaken) {
  // Signatures in the program's code with wrong check values come first.
  Bytes badRar = Rar();
  badRar[7] ^= 1;
  Bytes badLzh = Lzh0();
  badLzh[1] ^= 1;
  Bytes badArj = testkit::ArjMainHeader(0, 0);  // its check value left zero
  const Bytes badLzh2 = Lzh2(false);
  Bytes rar5 = Rar();
  rar5[6] = 1;
  Bytes badArc = Arc();
  badArc[29 + 4] = 0x1B;  // the second header not where the first's sizes lead
  Bytes badZoo = Zoo();
  badZoo[28] ^= 1;  // the first entry's offset and its negation disagree
  for (const Bytes& decoy : {badRar, badLzh, badArj, badLzh2, rar5, badArc, badZoo}) {
    Bytes file = PePrefix();
    testkit::Append(file, decoy);
    EXPECT_EQ(Find(file, false), "");
    const size_t real = file.size();
    testkit::Append(file, Rar());
    EXPECT_EQ(Find(file, false), "RAR");
    EXPECT_EQ(scan_.Scan().StartOffset, static_cast<int32_t>(real));
  }
  // A main header with an embedded comment: its check value covers 13 bytes.
  Bytes commented = Rar();
  commented[10] = 0x02;
  commented[12] = 40;  // header size 40, the comment not covered
  commented.insert(commented.begin() + 20, 27, 'c');
  testkit::PutWord(commented, 7, static_cast<uint16_t>(Crc32(commented.data() + 9, 11)));
  Bytes file = PePrefix();
  testkit::Append(file, commented);
  EXPECT_EQ(Find(file, false), "RAR");
}

TEST_F(PrefixSearch, TheSearchBehindAProgramReachesOneMebibyte) {
  for (size_t at : {size_t{1} << 20, (size_t{1} << 20) - 1}) {
    Bytes file = PePrefix();
    Place(file, at, Rar());
    EXPECT_EQ(Find(file, false), at < (size_t{1} << 20) ? "RAR" : "") << at;
    // A ZIP is found by its end record, wherever it lies.
    file.resize(2u << 20, 'z');
    testkit::Append(file, Zip());
    EXPECT_EQ(Find(file, false), at < (size_t{1} << 20) ? "RAR" : "ZIP") << at;
  }
}

// Bytes that begin every signature the search looks for, at every place,
// then an archive on either side of a step of the search's reads.
TEST_F(PrefixSearch, ArchivesAmongSignatureBytesAcrossTheReadSteps) {
  const struct {
    const char* tag;
    Bytes bytes;
  } archives[] = {{"RAR", Rar()}, {"LZH", Lzh0("-lzs-")}, {"LZH", Lzh2()}, {"ARJ", Arj()},
                  {"ARC", Arc()}, {"ZOO", Zoo()}};
  for (const auto& archive : archives) {
    for (size_t at : {size_t{65535} - 2, size_t{65536}, size_t{65537}, size_t{70000}}) {
      Bytes file = PePrefix();
      file.resize(at);
      // Ten bytes, ARC's marker and the first byte of ZOO's tag among them.
      static const char kDecoys[] = "R\x60-Ra-lz\x1A\xDC";
      for (size_t i = kPrefixSize; i < at; ++i) file[i] = static_cast<uint8_t>(kDecoys[i % (sizeof kDecoys - 1)]);
      testkit::Append(file, archive.bytes);
      EXPECT_EQ(Find(file, false), archive.tag) << archive.tag << " at " << at;
      EXPECT_EQ(scan_.Scan().StartOffset, static_cast<int32_t>(at)) << archive.tag << " at " << at;
    }
  }
}

TEST_F(PrefixSearch, ZipEndRecords) {
  const Bytes zip = Zip();
  const size_t end = zip.size() - 22;
  const size_t directory = zip[end + 16] | zip[end + 17] << 8;
  auto behind = [&](Bytes z) {
    Bytes file = TextPrefix("JUNK");
    testkit::Append(file, z);
    return file;
  };
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
    int width;
    bool found;
  } cases[] = {
      {"as made", 0, 0, 0, true},
      {"on disk 1", end + 4, 1, 2, false},
      {"its directory on disk 1", end + 6, 1, 2, false},
      {"a directory longer than the file", end + 12, 0x100000, 4, false},
      {"a directory offset past the end record", end + 16, 0x100000, 4, false},
      {"an empty directory", end + 12, 0, 4, false},
      {"a first entry pointing at no local header", directory + 42, 7, 4, false},
  };
  for (const Case& c : cases) {
    Bytes z = zip;
    if (c.width == 2) testkit::PutWord(z, c.at, static_cast<uint16_t>(c.value));
    if (c.width == 4) testkit::PutLong(z, c.at, c.value);
    EXPECT_EQ(Find(behind(z), false), c.found ? "ZIP" : "") << c.what;
  }
  // Offsets already counted from the file's start (zip -A): no correction.
  Bytes adjusted = zip;
  testkit::PutLong(adjusted, directory + 42, static_cast<uint32_t>(kPrefixSize));
  testkit::PutLong(adjusted, end + 16, static_cast<uint32_t>(kPrefixSize + directory));
  PackedDateTime date = 0;
  EXPECT_EQ(Find(behind(adjusted), false, &date), "ZIP");
  EXPECT_EQ(scan_.Scan().StartOffset, static_cast<int32_t>(kPrefixSize));
  EXPECT_EQ(date, kDate);
  // A comment of the longest length, and a file shorter than an end record.
  Bytes commented = zip;
  testkit::PutWord(commented, end + 20, 65535);
  commented.resize(commented.size() + 65535, 'c');
  EXPECT_EQ(Find(behind(commented), false), "ZIP");
  EXPECT_EQ(Find(TextPrefix("JUNK"), false), "");
  // As unzip does, only the end record nearest the file's end is looked at.
  Bytes twice = zip;
  Bytes other(zip.end() - 22, zip.end());
  testkit::PutWord(other, 4, 1);
  testkit::Append(twice, other);
  EXPECT_EQ(Find(behind(twice), false), "");
}

TEST_F(PrefixSearch, Zip64EndRecordBehindAPrefix) {
  // The classic record says "look in the ZIP64 record"; the ZIP64 record
  // stands right before the locator, its stated offset missing the prefix.
  const Bytes zip = Zip();
  const size_t directory = zip[zip.size() - 6] | zip[zip.size() - 5] << 8;
  Bytes z(zip.begin(), zip.begin() + static_cast<long>(zip.size() - 22));
  const size_t record = z.size();
  Bytes r(56, 0);
  Place(r, 0, "PK\6\6");
  testkit::PutLong(r, 4, 44);
  testkit::PutLong(r, 24, 1);
  testkit::PutLong(r, 32, 1);
  testkit::PutLong(r, 40, static_cast<uint32_t>(zip.size() - 22 - directory));
  testkit::PutLong(r, 48, static_cast<uint32_t>(directory));
  testkit::Append(z, r);
  Bytes locator(20, 0);
  Place(locator, 0, "PK\6\7");
  testkit::PutLong(locator, 8, static_cast<uint32_t>(record));
  testkit::PutLong(locator, 16, 1);
  testkit::Append(z, locator);
  Bytes endRecord(zip.end() - 22, zip.end());
  testkit::PutLong(endRecord, 16, 0xFFFFFFFF);
  testkit::Append(z, endRecord);
  Bytes file = TextPrefix("JUNK");
  testkit::Append(file, z);
  EXPECT_EQ(Find(file, false), "ZIP");
  EXPECT_EQ(scan_.Scan().StartOffset, static_cast<int32_t>(kPrefixSize));
}

TEST_F(PrefixSearch, ReadErrorsFindNothing) {
  Bytes file = PePrefix();
  testkit::Append(file, Zip());
  // From the start, and from the central directory on.
  for (int64_t failFrom : {int64_t{0}, static_cast<int64_t>(file.size()) - 22 - 56}) {
    scan_.NextFile();
    MemoryByteFile bytes(file.data(), file.size());
    scan_.Scan().ProgramPrefix = true;
    bytes.FailReadsFrom(failFrom, 1000);
    const ArchiveFormat* format = nullptr;
    EXPECT_FALSE(FindArchiveBehindPrefix(bytes, scan_.Ctx, static_cast<int64_t>(file.size()), format));
  }
}

// The corpus's self-extractors whose headers name no start, or the wrong one.
TEST_F(PrefixSearch, CorpusSelfExtractors) {
  const std::filesystem::path corpus = DALVOREN_CORPUS;
  if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
  struct Case {
    const char* path;
    const char* tag;
    int32_t start;
  } cases[] = {
      {"sfx/ssokolow/testfile.rar3.dos_sfx.exe", "RAR", 210432},  // far behind a 14,848-byte image
      {"sfx/ssokolow/testfile.rar3.wincon.sfx.exe", "RAR", 69632},
      {"sfx/ssokolow/testfile.rar3.wingui.sfx.exe", "RAR", 92672},
      {"sfx/libarchive/test_read_format_rar_sfx.exe", "RAR", 98816},
      {"sfx/lhasa/lhmelt_16536/sfx_winsfx32_213.exe", "LZH", -1},
      {"sfx/lhasa/explzh_723/declha_sfx_ansi.exe", "LZH", -1},
      {"other/made-here/infozip-unzipsfx-elf.sfx", "ZIP", 84848},
      {"other/libarchive/test_read_format_7zip_sfx_pe.exe", "7Z", 213504},
      {"other/file-type/fixture.exe", "", 0},
  };
  for (const Case& c : cases) {
    const Bytes bytes = testkit::ReadBytes(corpus / c.path);
    ASSERT_FALSE(bytes.empty()) << c.path;
    EXPECT_EQ(Find(bytes, false), c.tag) << c.path;
    if (c.start > 0) {
      EXPECT_EQ(scan_.Scan().StartOffset, c.start) << c.path;
    }
    if (*c.tag) {
      EXPECT_TRUE(scan_.Scan().SelfExtracting) << c.path;
    }
  }
}

}  // namespace
}  // namespace dv
