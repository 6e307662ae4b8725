// The byte file's window, through the host's own files: every read, lent
// or copied, delivers what a plain read of the file would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "support/platform.h"
#include "testkit/files.h"

namespace dv {
namespace {

using testkit::TempFolder;

std::vector<uint8_t> RandomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

std::string AsString(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// The window must never show: every step, read or lent, is checked against
// a plain model of the file, sentinel bytes behind the count included.
TEST(ByteFile, WindowedReadsAndWritesMatchPlainFileAccess) {
  TempFolder t;
  std::vector<uint8_t> model = RandomBytes(300 * 1024 + 17, 1);
  const std::string path = t.Write("data.bin", AsString(model)).string();
  int error = -1;
  auto f = OpenByteFile(path, OpenMode::ReadWrite, error);
  ASSERT_TRUE(f);
  ASSERT_EQ(error, 0);

  std::mt19937 rng(7);
  std::vector<uint8_t> buf(200 * 1024 + 16);
  for (int step = 0; step < 3000; ++step) {
    const int64_t size = static_cast<int64_t>(model.size());
    int64_t at;
    switch (rng() % 5) {
      case 0: at = size - static_cast<int64_t>(rng() % 9000); break;      // near the end
      case 1: at = size + static_cast<int64_t>(rng() % 100); break;       // past it
      case 2: at = f->Position(); break;                                   // go on reading
      default: at = static_cast<int64_t>(rng() % static_cast<uint32_t>(size)); break;
    }
    if (at < 0) at = 0;
    // How much is fetched at once changes nothing a read delivers.
    if (rng() % 16 == 0) {
      const int32_t sizes[] = {0, 1, 126, 4096, 200 * 1024, ByteFile::kMaxFetch, ByteFile::kMaxFetch * 2};
      f->SetFetchSize(sizes[rng() % 7]);
    }
    f->Seek(at);
    if (rng() % 10 == 0) {  // a write, also one that extends the file
      const auto bytes = RandomBytes(1 + rng() % 3000, static_cast<unsigned>(step));
      f->Write(bytes.data(), static_cast<int32_t>(bytes.size()));
      if (model.size() < static_cast<size_t>(at) + bytes.size()) model.resize(at + bytes.size());
      std::memcpy(model.data() + at, bytes.data(), bytes.size());
      ASSERT_EQ(f->Position(), at + static_cast<int64_t>(bytes.size()));
      ASSERT_EQ(f->Size(), static_cast<int64_t>(model.size()));
      continue;
    }
    const int32_t count = rng() % 50 == 0 ? static_cast<int32_t>(70000 + rng() % 130000)
                                          : static_cast<int32_t>(rng() % 8193);
    const int64_t avail = std::max<int64_t>(0, static_cast<int64_t>(model.size()) - at);
    const int32_t want = static_cast<int32_t>(std::min<int64_t>(count, avail));
    // Bytes lent from the window are those a read delivers, and move as far.
    if (rng() % 4 == 0) {
      int32_t lentCount = -1;
      const uint8_t* lent = f->Lend(count, lentCount);
      if (lent == nullptr) {  // nothing, or more than a window: the caller reads itself
        ASSERT_TRUE(count == 0 || count >= 64 * 1024) << "step " << step;
        ASSERT_EQ(f->Position(), at);
        continue;
      }
      ASSERT_EQ(lentCount, want) << "step " << step << " at " << at << " count " << count;
      ASSERT_EQ(0, std::memcmp(lent, model.data() + std::min<int64_t>(at, static_cast<int64_t>(model.size())),
                               static_cast<size_t>(want)));
      ASSERT_EQ(f->Position(), at + want);
      continue;
    }
    std::memset(buf.data(), 0xA5, buf.size());
    // A short read leaves zero up to the count, and nothing behind it touched.
    const int32_t got = f->Read(buf.data(), count);
    ASSERT_EQ(got, want) << "step " << step << " at " << at << " count " << count;
    ASSERT_EQ(0, std::memcmp(buf.data(), model.data() + std::min<int64_t>(at, static_cast<int64_t>(model.size())),
                             static_cast<size_t>(want)))
        << step;
    for (size_t i = static_cast<size_t>(want); i < static_cast<size_t>(count); ++i)
      ASSERT_EQ(buf[i], 0) << "byte behind the delivered ones not cleared at step " << step;
    for (size_t i = static_cast<size_t>(count); i < static_cast<size_t>(count) + 16; ++i)
      ASSERT_EQ(buf[i], 0xA5) << "byte behind the count touched at step " << step;
    ASSERT_EQ(f->Position(), at + want);
  }
  EXPECT_EQ(f->TakeError(), 0);
  f->Close();
  EXPECT_EQ(f->TakeError(), 0);
  const std::string onDisk = testkit::ReadText(path);
  EXPECT_EQ(onDisk, AsString(model));
}

// Files around the window's sizes, read to the end in small steps the way
// the scanners walk headers, two files at a time: each holds its own bytes
// however the windows are fetched and handed on from file to file.
TEST(ByteFile, SmallStepsToTheEndAtEveryWindowSize) {
  TempFolder t;
  const int64_t k = 1024;
  const int64_t sizes[] = {1, 125, 8192, 64 * k - 1, 64 * k, 64 * k + 1, 100 * k, 128 * k - 1, 128 * k,
                           128 * k + 1, 192 * k + 5, 300 * k};
  const int32_t steps[] = {126, 8192, 4096 + 7};
  std::vector<uint8_t> buf(8192 + 16);
  for (size_t i = 0; i < std::size(sizes); ++i) {
    for (const int32_t step : steps) {
      const int64_t sizeA = sizes[i], sizeB = sizes[(i + 5) % std::size(sizes)];
      const std::vector<uint8_t> a = RandomBytes(static_cast<size_t>(sizeA), static_cast<unsigned>(i));
      const std::vector<uint8_t> b = RandomBytes(static_cast<size_t>(sizeB), static_cast<unsigned>(i + 100));
      int error = -1;
      auto fa = OpenByteFile(t.Write("a.bin", AsString(a)).string(), OpenMode::Read, error);
      ASSERT_TRUE(fa);
      auto fb = OpenByteFile(t.Write("b.bin", AsString(b)).string(), OpenMode::Read, error);
      ASSERT_TRUE(fb);
      std::pair<ByteFile*, const std::vector<uint8_t>*> files[] = {{fa.get(), &a}, {fb.get(), &b}};
      for (int64_t at = 0; at <= std::max(sizeA, sizeB) + step; at += step) {
        for (auto& [file, model] : files) {
          const int64_t size = static_cast<int64_t>(model->size());
          file->Seek(at);
          std::memset(buf.data(), 0xA5, buf.size());
          const int32_t got = file->Read(buf.data(), step);
          const int32_t want = static_cast<int32_t>(std::clamp<int64_t>(size - at, 0, step));
          ASSERT_EQ(got, want) << "size " << size << " at " << at << " step " << step;
          ASSERT_EQ(0, std::memcmp(buf.data(), model->data() + std::min(at, size), static_cast<size_t>(want)));
          if (want < step) {
            ASSERT_EQ(buf[static_cast<size_t>(want)], 0);
          }
          ASSERT_EQ(buf[static_cast<size_t>(step)], 0xA5);
          ASSERT_EQ(file->Position(), at + want);
        }
      }
      EXPECT_EQ(fa->TakeError(), 0);
      EXPECT_EQ(fb->TakeError(), 0);
    }
  }
}

// A first read where the file has nothing left (empty, or at or past its
// end) delivers zeros without ever taking a window.
TEST(ByteFile, AFirstReadWithNothingLeftTakesNoWindow) {
  TempFolder t;
  const struct {
    const char* Content;
    int64_t At;
  } cases[] = {{"", 0}, {"0123456789", 10}, {"0123456789", 20}};
  for (const auto& c : cases) {
    int error = -1;
    auto f = OpenByteFile(t.Write("f.bin", c.Content).string(), OpenMode::Read, error);
    ASSERT_TRUE(f);
    f->Seek(c.At);
    uint8_t buf[16];
    std::memset(buf, 0xA5, sizeof buf);
    EXPECT_EQ(f->Read(buf, 8), 0) << c.At;
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(buf[7], 0);
    EXPECT_EQ(buf[8], 0xA5);
    EXPECT_EQ(f->TakeError(), 0);
  }
}

}  // namespace
}  // namespace dv
