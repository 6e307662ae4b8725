// Hostile input: the walk must end, read nothing outside its buffer (the
// sanitizer build shows that) and never count more than the archive holds.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "formats/zip_scanner.h"
#include "testkit/memory_byte_file.h"
#include "support/platform.h"
#include "testkit/files.h"
#include "testkit/zip_builder.h"
#include "testkit/test_scan.h"

namespace dv {
namespace {

using testkit::Bytes;
using testkit::Packed;

class ZipDamage : public ::testing::Test {
 protected:
  void SetUp() override {
    scan_.Rules().Window.Upper = Packed(2030, 1, 1);
    scan_.Rules().Verbose = true;  // the member lines take part too
    CaptureOutput(&out);
  }
  void TearDown() override { CaptureOutput(nullptr); }
  // Scans `length` bytes of `bytes` and checks what must hold for any input,
  // through a file that lends what it reads and through one that copies it:
  // both walks give the same.
  void ScanPrefix(const Bytes& bytes, size_t length, int32_t fileSize, uint32_t members) {
    std::string first;
    PackedDateTime firstResult = 0;
    for (const bool lend : {true, false}) {
      out.clear();
      // Different buffer contents, as after two different files.
      std::memset(scan_.Bytes(), lend ? 0xA5 : 0x50, kReadBufferSize);
      scan_.NextFile();  // a fresh file, as the handler gives every scan
      MemoryByteFile file(bytes.data(), length);
      file.LendBytes(lend);
      const PackedDateTime result = ScanZip(file, scan_.Ctx, 0, fileSize);
      EXPECT_LE(scan_.Scan().FileCount + scan_.Scan().DirCount, members) << "length " << length;
      EXPECT_TRUE(result == 0 || (result > scan_.Rules().Window.Lower && result <= scan_.Rules().Window.Upper));
      EXPECT_EQ(file.Bytes().size(), 0u);  // nothing was written
      if (lend) {
        first = out;
        firstResult = result;
      } else {
        EXPECT_EQ(out, first) << "length " << length;
        EXPECT_EQ(result, firstResult) << "length " << length;
      }
    }
  }
  testkit::TestScan scan_;
  std::string out;
};

Bytes Fixture() { return testkit::ReadBytes(DALVOREN_FIXTURES "/zip/python-unseekable.zip"); }

TEST_F(ZipDamage, EveryTruncationEnds) {
  const Bytes streamed = Fixture();
  ASSERT_GT(streamed.size(), 1000u);
  const Bytes plain = testkit::BuildZip({{"a.txt", Packed(1990, 1, 1), "alpha"},
                                         {"dir/", Packed(1991, 1, 1), "", 0x10},
                                         {"b.txt", Packed(1992, 1, 1), std::string(40, 'b')}});
  for (const Bytes* zip : {&streamed, &plain}) {
    for (size_t length = 0; length <= zip->size(); ++length) {
      // As the directory search reports the cut file, and as a file that
      // shrank after it was listed.
      ScanPrefix(*zip, length, static_cast<int32_t>(length), 3);
      ScanPrefix(*zip, length, static_cast<int32_t>(zip->size()), 3);
    }
  }
  // Whole, both give all three members.
  ScanPrefix(plain, plain.size(), static_cast<int32_t>(plain.size()), 3);
  EXPECT_EQ(scan_.Scan().FileCount + scan_.Scan().DirCount, 3u);
}

TEST_F(ZipDamage, RandomBytesAndFlippedBytesEnd) {
  std::mt19937 random(20261222);
  const Bytes base = Fixture();
  for (int round = 0; round < 3000; ++round) {
    Bytes bytes;
    if (round % 2 == 0) {
      // Records of random kinds and fields.
      bytes.resize(random() % 400);
      for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
      for (size_t at = 0; at + 4 <= bytes.size(); at += 1 + random() % 60) {
        bytes[at] = 'P';
        bytes[at + 1] = 'K';
        bytes[at + 2] = static_cast<uint8_t>(1 + 2 * (random() % 3));
        bytes[at + 3] = static_cast<uint8_t>(bytes[at + 2] + 1);
      }
    } else {
      bytes = base;
      for (int flips = 1 + static_cast<int>(random() % 8); flips > 0; --flips)
        bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
    }
    ScanPrefix(bytes, bytes.size(), static_cast<int32_t>(bytes.size()), 0xFFFF);
  }
}

}  // namespace
}  // namespace dv
