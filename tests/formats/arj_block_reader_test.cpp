// The scanner peeks at two bytes where the walk passes over damage, instead
// of re-reading 8 KiB per byte (formats/arj_block_reader.h). These tests hold
// it against the walk as plainly as it can be written, which does re-read
// 8 KiB at every position, and show what the shortcut buys.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "formats/arj_scanner.h"
#include "testkit/memory_byte_file.h"
#include "support/platform.h"
#include "testkit/arj_builder.h"
#include "testkit/files.h"

namespace dv {
namespace {

using testkit::ArjEnd;
using testkit::ArjEntry;
using testkit::ArjHeader;
using testkit::ArjMainHeader;
using testkit::ArjOutcome;
using testkit::Bytes;
using testkit::Concat;
using testkit::Packed;

// The walk as plainly as it can be written: a full block read at every
// position examined.
PackedDateTime ReferenceScanArj(ByteFile& file, ScanContext& ctx, int64_t start, int64_t fileSize) {
  uint8_t* const buffer = ctx.Buffer;
  PackedDateTime newest = 0;
  bool active = true;
  file.Seek(start);
  file.TakeError();
  int64_t position = start;
  while (!file.AtEnd() && active) {
    const int32_t delivered = file.Read(buffer, kReadBufferSize);
    if (file.TakeError() != 0) active = false;
    if (buffer[0] == 0x60 && buffer[1] == 0xEA) {
      const unsigned size = buffer[2] | buffer[3] << 8;
      if (size == 0) {
        active = false;
      } else {
        const bool addData = EvaluateArjEntry(ctx, delivered, newest);
        uint32_t compressed = 0;
        if (addData) std::memcpy(&compressed, buffer + 16, 4);  // little-endian host
        position += 4 + size;
        for (int words = 1;; ++words) {
          file.Seek(position);
          uint8_t w[2];
          const bool ok = file.ReadExact(w, 2);
          file.TakeError();
          if (!ok) {
            active = false;
            break;
          }
          position += 2;
          if (words == 20) {
            active = false;
            break;
          }
          if (w[0] == 0 && w[1] == 0) break;
        }
        position += compressed;
      }
    } else {
      ctx.Scan.FormatError = true;
      ctx.Out->WriteLine("Seek/Calc-Error...");
      position += 1;
    }
    if (position > fileSize)
      active = false;
    else
      file.Seek(position);
  }
  return newest;
}

struct Input {
  std::string What;
  Bytes Data;
  int32_t Start = 0;
  int64_t ExtraSize = 0;  // FileSize as the directory reported it, minus the real size
  int64_t FailFrom = -1;
};

// Runs both walks and compares everything they leave: results, counts and
// output. The fast walk runs twice, from two different buffer contents, as
// after two different files: neither may show in what it finds.
void ExpectSameAsReference(const Input& in) {
  SCOPED_TRACE(in.What);
  const int64_t fileSize = static_cast<int64_t>(in.Data.size()) + in.ExtraSize;
  auto run = [&](auto scanner, uint8_t fill) {
    ScanBuffer buffer;
    for (int i = 0; i < kReadBufferSize; ++i) buffer.Bytes[i] = static_cast<uint8_t>(i * fill + 3);
    MemoryByteFile file(in.Data.data(), in.Data.size());
    if (in.FailFrom >= 0) file.FailReadsFrom(in.FailFrom, 5);
    return testkit::RunArjScan(scanner, file, in.Start, fileSize, buffer.Bytes);
  };
  const ArjOutcome ref = run(ReferenceScanArj, 7);
  for (const uint8_t fill : {7, 0x60}) {
    const ArjOutcome fast = run(ScanArj, fill);
    EXPECT_EQ(fast.Result, ref.Result) << "fill " << int{fill};
    EXPECT_EQ(fast.FileCount, ref.FileCount);
    EXPECT_EQ(fast.DirCount, ref.DirCount);
    EXPECT_EQ(fast.FormatError, ref.FormatError);
    EXPECT_EQ(fast.NewestName, ref.NewestName);
    EXPECT_TRUE(fast.Output == ref.Output) << "output differs; reference has " << ref.Output.size() << " bytes";
  }
}

ArjEntry Member(const std::string& name, uint32_t date, uint32_t size = 5) {
  ArjEntry e;
  e.Name = name;
  e.Date = date;
  e.CompressedSize = size;
  return e;
}

Bytes Garbage(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (uint8_t& x : b) {
    x = static_cast<uint8_t>(rng());
    if (x == 0x60) x = 0x61;  // no accidental header ids
  }
  return b;
}

const uint32_t kDate = Packed(2003, 2, 1, 4, 5, 6);

TEST(ArjBlockReader, DamagedInputsAsTheByteWiseWalk) {
  const Bytes archive = Concat({ArjMainHeader(), ArjHeader(Member("A.TXT", kDate)),
                                ArjHeader(Member("B.TXT", kDate + 2)), ArjEnd()});
  // A header cut off after its file type: the fields behind the end read
  // as zero, whatever the buffer held.
  Bytes cutHeader = ArjHeader(Member("CUT.TXT", kDate, 0));
  cutHeader.resize(12);
  cutHeader[11] = 0x42;
  Bytes bigCut = ArjHeader(Member("BIG.TXT", kDate, 0));
  bigCut.resize(26);

  std::vector<Input> inputs = {
      {"stray bytes after the members", Concat({archive, Garbage(40, 1)})},
      {"cut header behind a short run", Concat({Garbage(30, 2), cutHeader})},
      {"cut header behind a run longer than 8 KiB", Concat({Garbage(9000, 3), cutHeader})},
      {"cut header behind a run starting within 8 KiB of the end",
       Concat({ArjHeader(Member("LONG.TXT", kDate, 3000)), Garbage(5000, 4), cutHeader})},
      {"header read in full, then damage", Concat({Garbage(20, 5), archive, Garbage(9000, 6), bigCut})},
      {"a run ending on a header that fills the buffer", Concat({Garbage(50, 7), archive, Garbage(9000, 8)})},
      {"zero word in an extended header", [&bigCut] {
         ArjEntry e = Member("EXT.TXT", kDate, 20);
         e.Extended = {Bytes{1, 1, 0, 0, 1, 1}};
         return Concat({ArjHeader(e), ArjHeader(Member("NEXT.TXT", kDate)), bigCut});
       }()},
      {"directory size beyond the real size", Concat({archive, Garbage(10, 9)}), 0, 60},
      {"cut header, directory size beyond", Concat({Garbage(10, 10), cutHeader}), 0, 30},
      {"a read fails inside a run", Concat({ArjHeader(Member("A.TXT", kDate)), Garbage(100, 11), archive}), 0, 0,
       80},
      {"a read fails at a header behind a run", Concat({Garbage(50, 12), archive}), 0, 0, 50},
      {"start inside the file", Concat({Garbage(100, 13), archive, Garbage(3, 14)}), 100},
  };
  for (const Input& in : inputs) ExpectSameAsReference(in);
}

// Damage of every length up to well beyond a few hundred bytes, so that a
// header id also lies across the border of any stretch the walk takes at once.
TEST(ArjBlockReader, HeaderAtEveryDistanceBehindDamage) {
  const Bytes archive = Concat({ArjHeader(Member("A.TXT", kDate)), ArjEnd()});
  for (uint32_t n = 1; n <= 1100 && !HasFailure(); ++n)
    ExpectSameAsReference({"header behind " + std::to_string(n) + " damaged bytes", Concat({Garbage(n, n), archive})});
}

// Random archives: members of every kind, damage, header ids in the noise,
// cut at a random place; now and then larger than the buffer, a directory
// size that differs from the file, or a failing read.
Input RandomInput(uint32_t seed) {
  std::mt19937 rng(seed);
  auto below = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  Input in;
  in.What = "random input " + std::to_string(seed);
  const bool large = below(10) == 0;
  const size_t target = large ? 8000 + below(6000) : 20 + below(1500);
  if (below(2)) in.Data = ArjMainHeader(rng(), static_cast<uint8_t>(below(3)));
  while (in.Data.size() < target) {
    switch (below(5)) {
      case 0:
      case 1: {
        ArjEntry e;
        e.FileType = static_cast<uint8_t>(below(5));
        e.HostOs = static_cast<uint8_t>(below(3));
        e.Date = below(4) ? Packed(1980 + below(60), below(16), below(32), below(24), below(60), below(60))
                          : static_cast<uint32_t>(rng());
        e.Name = std::string(below(4) ? below(20) : below(120), static_cast<char>('a' + below(26)));
        e.FirstHeaderSize = static_cast<uint8_t>(below(4) ? 30 : below(60));
        e.CheckValue = below(4) ? 0x11223344u : (below(2) ? 0xABCD0000u : 0x0000ABCDu);
        for (uint32_t n = below(3) == 0 ? below(3) : 0; n > 0; --n) {
          Bytes ext(below(12));
          for (uint8_t& x : ext) x = static_cast<uint8_t>(below(3) ? 0x11 : 0);
          e.Extended.push_back(ext);
        }
        e.CompressedSize = below(40);
        const Bytes h = ArjHeader(e);
        in.Data.insert(in.Data.end(), h.begin(), h.end());
        break;
      }
      case 2: {
        const Bytes g = Garbage(below(60), rng());
        in.Data.insert(in.Data.end(), g.begin(), g.end());
        break;
      }
      case 3: {  // a header id followed by noise
        const Bytes g = Concat({Bytes{0x60, 0xEA}, Garbage(below(40), rng())});
        in.Data.insert(in.Data.end(), g.begin(), g.end());
        break;
      }
      default:
        if (below(4) == 0) {
          const Bytes end = ArjEnd();
          in.Data.insert(in.Data.end(), end.begin(), end.end());
        }
        break;
    }
  }
  if (below(2)) in.Data.resize(below(static_cast<uint32_t>(in.Data.size()) + 1));
  for (uint32_t flips = below(3) == 0 ? below(8) : 0; flips > 0 && !in.Data.empty(); --flips)
    in.Data[below(static_cast<uint32_t>(in.Data.size()))] ^= static_cast<uint8_t>(1 + below(255));
  if (below(8) == 0) in.ExtraSize = static_cast<int64_t>(below(100)) - 50;
  if (below(10) == 0 && !in.Data.empty()) in.FailFrom = below(static_cast<uint32_t>(in.Data.size()));
  return in;
}

TEST(ArjBlockReader, RandomInputsAsTheByteWiseWalk) {
  for (uint32_t seed = 1; seed <= 400; ++seed) {
    ExpectSameAsReference(RandomInput(seed));
    if (HasFailure()) break;  // one diverging input is enough to look at
  }
}

TEST(ArjBlockReader, TruncationsAndFlipsOfARealArchive) {
  const Bytes archive = testkit::ReadBytes(std::string(DALVOREN_FIXTURES) + "/arj/unix-dirs.arj");
  ASSERT_GT(archive.size(), 300u);
  for (size_t cut = 0; cut <= archive.size() && !HasFailure(); ++cut)
    ExpectSameAsReference({"cut at " + std::to_string(cut), Bytes(archive.begin(), archive.begin() + cut)});
  std::mt19937 rng(99);
  for (int i = 0; i < 1500 && !HasFailure(); ++i) {
    Input damaged{"flips " + std::to_string(i), archive};
    for (int f = 0; f < 1 + i % 4; ++f)
      damaged.Data[rng() % damaged.Data.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
    ExpectSameAsReference(damaged);
  }
}

// The worst case: noise without a header id, so the walk must pass every
// one of its positions (a chance header id in noise mostly ends the walk).
TEST(ArjBlockReader, TenMebibytesOfDamageInBoundedTime) {
  const Bytes bytes = Concat({ArjMainHeader(), ArjHeader(Member("VALID.TXT", kDate)), Garbage(10u << 20, 2024)});

  ScanBuffer buffer;
  ScanContext ctx{buffer.Bytes, &ConsoleSink(), testkit::ArjTestRules(), ArchiveScan{}};
  ctx.Rules.Verbose = false;
  std::string output;
  output.reserve(220u << 20);
  MemoryByteFile file(bytes.data(), bytes.size());
  CaptureOutput(&output);
  const auto begin = std::chrono::steady_clock::now();
  const PackedDateTime result = ScanArj(file, ctx, 0, static_cast<int32_t>(bytes.size()));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  CaptureOutput(nullptr);

  EXPECT_EQ(result, static_cast<PackedDateTime>(kDate));
  EXPECT_EQ(ctx.Scan.FileCount, 1u);
  EXPECT_TRUE(ctx.Scan.FormatError);
  const size_t lines = output.size() / 20;
  EXPECT_EQ(lines, size_t{10u << 20});  // one line per position passed
  // Two bytes per position passed, plus a few full reads where chance header
  // ids sit; the byte-wise walk would copy 8 KiB per position.
  EXPECT_LT(file.BytesDelivered(), 3 * bytes.size());
  RecordProperty("scan_seconds", std::to_string(seconds));
  std::printf("10 MiB of damage: %zu lines in %.3f s\n", lines, seconds);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  EXPECT_LT(seconds, 8.0);  // the sanitizers slow every call down
#elif !defined(__OPTIMIZE__)
  EXPECT_LT(seconds, 3.0);  // unoptimised; an optimised build takes about 0.3 s
#else
  EXPECT_LT(seconds, 1.0);
#endif
}

}  // namespace
}  // namespace dv
