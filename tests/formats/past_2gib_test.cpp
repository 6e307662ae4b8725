// RAR and LZH archives whose later headers lie past 2 GiB and 4 GiB, as
// sparse files in a temporary folder, handled as the walk hands a file over:
// the walk follows them to their end and the archive is re-dated.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "archive/archive_test_kit.h"
#include "testkit/lzh_builder.h"
#include "testkit/rar_builder.h"

namespace dv::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// Writes each piece at its offset; the gaps stay holes. False when the
// file system takes no such file.
bool WriteSparse(const std::string& path, const std::vector<std::pair<int64_t, Bytes>>& pieces) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const auto& [at, bytes] : pieces) {
    out.seekp(static_cast<std::streamoff>(at));
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  out.close();
  return static_cast<bool>(out);
}

class Past2GiB : public ArchiveStateTest {
 protected:
  // Handles the file as the walk would, and returns what its scan found.
  ArchiveScan Process(const std::string& name) {
    out_.clear();
    return ProcessArchive(run_, ProgramFolder(dir_), FindEntry(dir_, name));
  }
  std::string Host(const std::string& name) const { return dir_.HostOf(name); }

  TempFolder dir_;

 private:
  testkit::ScopedZone zone_{"UTC"};
};

constexpr int64_t kGiB = int64_t{1} << 30;

TEST_F(Past2GiB, RarWithMembersOver4GiB) {
#ifdef _WIN32
  GTEST_SKIP() << "no sparse files here: the test would write gigabytes";
#endif
  // The first member holds 4.5 GiB (a high half of 1); the second member's
  // header follows it, past 4 GiB, and the end block behind that.
  testkit::RarBuilder::File big{"big.iso", Packed(2005, 5, 5), 0x20, 2, static_cast<uint32_t>(kGiB / 2)};
  big.Flags = 0x0100;
  big.HighPacked = 1;
  big.WithData = false;
  testkit::RarBuilder head;
  head.Marker().MainHeader().Add(big);
  const int64_t second = static_cast<int64_t>(head.Bytes().size()) + 4 * kGiB + kGiB / 2;
  testkit::RarBuilder tail;
  tail.Add({"late.txt", Packed(2010, 10, 10, 10, 10, 10), 0x20, 2, 3}).Block(0x7B, 0x4000, 7);
  if (!WriteSparse(Host("HUGE.RAR"), {{0, head.Bytes()}, {second, tail.Bytes()}}))
    GTEST_SKIP() << "the temporary file system takes no sparse file of 4.5 GiB";
  SetDate(Host("HUGE.RAR"), Packed(2001, 1, 1));

  const ArchiveScan scan = Process("HUGE.RAR");
  EXPECT_FALSE(scan.FormatError) << out_;
  EXPECT_EQ(scan.FileCount, 2u);
  EXPECT_EQ(scan.NewestName, "LATE.TXT");
  EXPECT_EQ(FindEntry(dir_, "HUGE.RAR").Time, Packed(2010, 10, 10, 10, 10, 10)) << out_;
  fs::remove(Host("HUGE.RAR"));
}

TEST_F(Past2GiB, LzhWithHeadersPast2GiB) {
#ifdef _WIN32
  GTEST_SKIP() << "no sparse files here: the test would write gigabytes";
#endif
  // Three members of 1.5 GiB each: the second header lies past 1.5 GiB,
  // the third past 3 GiB; the newest (a level-1 header with its Unix time)
  // is the last, and the end byte follows its data.
  testkit::LzhBuilder::Member m;
  m.Packed = static_cast<uint32_t>(kGiB + kGiB / 2);
  m.WithData = false;
  std::vector<std::pair<int64_t, Bytes>> pieces;
  int64_t at = 0;
  const struct { const char* name; PackedDateTime date; int64_t unix; } members[] = {
      {"one.bin", Packed(2003, 3, 3), 0},
      {"two.bin", Packed(2004, 4, 4), 0},
      {"three.bin", Packed(2011, 1, 1), 1300000000},  // 2011-03-13 07:06:40 UTC
  };
  for (const auto& member : members) {
    m.Name = member.name;
    m.Date = member.date;
    m.UnixTime = member.unix;
    m.Dir = "big\\";
    testkit::LzhBuilder b;
    b.Level1(m);
    pieces.emplace_back(at, b.Bytes());
    at += static_cast<int64_t>(b.Bytes().size()) + m.Packed;
  }
  pieces.emplace_back(at, Bytes{0});
  if (!WriteSparse(Host("HUGE.LZH"), pieces))
    GTEST_SKIP() << "the temporary file system takes no sparse file of 4.5 GiB";
  SetDate(Host("HUGE.LZH"), Packed(2001, 1, 1));

  const ArchiveScan scan = Process("HUGE.LZH");
  EXPECT_FALSE(scan.FormatError) << out_;
  EXPECT_EQ(scan.FileCount, 3u);
  EXPECT_EQ(scan.NewestName, "BIG\\THREE.BIN");
  EXPECT_EQ(FindEntry(dir_, "HUGE.LZH").Time, Packed(2011, 3, 13, 7, 6, 40)) << out_;
  fs::remove(Host("HUGE.LZH"));
}

}  // namespace
}  // namespace dv::testing
