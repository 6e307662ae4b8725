// What every scanner of the format table must do, tested row by row: its
// samples are claimed by the row and read as expected, and every damaged
// copy of them (and every file of its corpus folder) is walked to an end,
// with a bounded result that does not depend on the buffer's earlier
// contents or on whether the file lends its bytes. A new row adds its
// samples to kSamples below; a row without them fails EveryRowHasSamples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/format_table.h"
#include "support/platform.h"
#include "support/text.h"
#include "testkit/arc_builder.h"
#include "testkit/checked_scan.h"
#include "testkit/damage.h"
#include "testkit/dates.h"
#include "testkit/files.h"
#include "testkit/rar5_builder.h"
#include "testkit/test_scan.h"
#include "testkit/zip_builder.h"

namespace dv {
namespace {

using testkit::Bytes;
using testkit::Packed;

// One archive a scanner must read as given (in UTC): a fixture file or the
// bytes a builder makes, and what the scan finds in it.
struct Sample {
  const char* Fixture;  // below tests/fixtures; nullptr: Build makes the bytes
  Bytes (*Build)();
  const char* Newest;  // FormatDateTime of the result
  const char* Name;    // NewestName
  uint32_t Files, Dirs;
  bool Error;  // FormatError
};

struct FormatSamples {
  const char* Row;  // the row's Name
  std::vector<Sample> Samples;
  // Below the shared corpus; every file there is scanned (nullptr: none).
  const char* CorpusFolder;
  int MinCorpusFiles;  // how many the folder holds at least, when present
};

Bytes PlainZip() {
  return testkit::BuildZip({{"a.txt", Packed(1990, 1, 1), "alpha"},
                            {"dir/", Packed(1991, 1, 1), "", 0x10},
                            {"b.txt", Packed(1992, 1, 1), std::string(40, 'b')}});
}

Bytes ArcMembers() {
  testkit::ArcBuilder b;
  b.Member("A.TXT", Packed(1990, 1, 1)).Folder("DOCS", Packed(1995, 5, 5));
  b.Member("NEW.TXT", Packed(1993, 3, 3, 3, 3, 2)).FolderEnd().Member("B.TXT", Packed(1992, 1, 1)).End();
  return b.Data();
}

Bytes ZooMembers() {
  using Entry = testkit::ZooBuilder::Entry;
  testkit::ZooBuilder b;
  Entry old;
  old.ShortName = "OLD.TXT";
  old.Date = Packed(1991, 1, 1);
  Entry gone = old;
  gone.ShortName = "GONE.TXT";
  gone.Date = Packed(1999, 9, 9);
  gone.Deleted = true;
  Entry newest = old;
  newest.ShortName = "NEW.TXT";
  newest.Folder = "docs";
  newest.LongName = "newest.text";
  newest.Date = Packed(1994, 4, 4, 4, 4, 4);
  b.Add(old).Add(gone).Add(newest).Trailer();
  return b.Data();
}

Bytes Rar5Members() {
  using File = testkit::Rar5Builder::File;
  using Record = testkit::Rar5Builder::TimeRecord;
  File old{"x/old", false, false, 0, Record::Unix, static_cast<uint64_t>(testkit::UnixTime(2011, 6, 12, 9, 53, 33)),
           "old data"};
  File folder{"x", true, false, 0, Record::Unix, static_cast<uint64_t>(testkit::UnixTime(2020, 1, 1)), ""};
  File newest{"x/new", false, false, 0, Record::FileTime,
              testkit::Rar5Builder::FileTimeOf(testkit::UnixTime(2016, 5, 22, 9, 12, 36)), "new data"};
  File header{"h.txt", false, true, static_cast<uint32_t>(testkit::UnixTime(2001, 2, 3, 4, 5, 6)), Record::None, 0,
              "h"};
  testkit::Rar5Builder b;
  b.Signature().Main().Add(old).Add(folder).Service("CMT", 40).Add(newest).Add(header).End();
  return b.Bytes();
}

const FormatSamples kSamples[] = {
    {"zip",
     {{"zip/python-unseekable.zip", nullptr, "10.10.2010-10:10:10", "SUB\\B.TXT", 3, 0, false},
      {nullptr, PlainZip, "01.01.1992-00:00:00", "B.TXT", 2, 1, false}},
     "zip", 50},
    {"arj",
     {{"arj/unix-dirs.arj", nullptr, "08.07.2004-09:10:12", "DOCS\\NEWEST.TXT", 3, 1, false},
      {"arj/bla.arj", nullptr, "06.10.2008-23:50:52", "TEST1.XML", 2, 0, false},
      {"arj/bla.unix.arj", nullptr, "06.10.2008-21:50:52", "TEST1.XML", 2, 0, false}},
     "arj", 20},
    {"rar5", {{nullptr, Rar5Members, "22.05.2016-09:12:36", "X\\NEW", 3, 1, false}}, "rar", 50},
    {"rar",
     {{"rar/rar15-comment.rar", nullptr, "03.11.2010-19:49:38", "FILE2.TXT", 2, 0, false},
      {"rar/testfile.rar3.rar", nullptr, "01.01.2001-00:00:00", "TESTFILE.TXT", 1, 0, false},
      {"rar/rar3-subdirs.rar", nullptr, "20.07.2020-21:07:00", nullptr, 4, 6, false}},
     "rar", 50},
    {"lzh",
     {{"lzh/jlha-h1.lzh", nullptr, "09.09.2007-21:45:30", "BETA.TXT", 3, 0, false},
      {"lzh/jlha-subdirs-h2.lzh", nullptr, "06.06.1999-06:06:06", "DOCS\\", 7, 0, false},
      {"lzh/h0_subdir.lzh", nullptr, "24.04.2012-19:31:18", "", 3, 0, false}},
     "lzh", 50},
    {"sevenzip",
     {{"7z/lzma-header.7z", nullptr, "01.07.2021-12:00:00", "SUB\\B.TXT", 4, 2, false},
      {"7z/plain-header.7z", nullptr, "01.07.2021-12:00:00", "SUB\\B.TXT", 4, 2, false}},
     "other", 10},
    {"arc", {{nullptr, ArcMembers, "03.03.1993-03:03:02", "DOCS\\NEW.TXT", 3, 1, false}}, nullptr, 0},
    {"zoo", {{nullptr, ZooMembers, "04.04.1994-04:04:04", "DOCS\\NEWEST.TEXT", 2, 0, false}}, nullptr, 0},
    {"cab", {{"cab/gcab-mszip.cab", nullptr, "03.01.2027-03:17:50", "SUB\\BIG.BIN", 2, 0, false}}, nullptr, 0},
    {"ace",
     {{"ace/built-1.0.ace", nullptr, "06.06.2006-16:24:06", "DIR\\HELLO.TXT", 1, 1, false},
      {"ace/built-2.0.ace", nullptr, "06.06.2006-16:24:06", "WIDE.TXT", 1, 0, false}},
     nullptr, 0},
};

}  // namespace

// The row by its name in the test's messages.
void PrintTo(const ArchiveFormat& row, std::ostream* os) { *os << row.Name; }

namespace {

const FormatSamples* SamplesOf(const ArchiveFormat& row) {
  for (const FormatSamples& s : kSamples)
    if (std::strcmp(s.Row, row.Name) == 0) return &s;
  return nullptr;
}

Bytes BytesOf(const Sample& sample) {
  return sample.Fixture != nullptr ? testkit::ReadBytes(std::string(DALVOREN_FIXTURES) + "/" + sample.Fixture)
                                   : sample.Build();
}

std::string SampleName(const Sample& sample) { return sample.Fixture != nullptr ? sample.Fixture : "built"; }

TEST(ScannerTable, EveryRowHasSamples) {
  for (size_t i = 0; i < kArchiveFormatCount; ++i) {
    const FormatSamples* samples = SamplesOf(kArchiveFormats[i]);
    EXPECT_TRUE(samples != nullptr && !samples->Samples.empty())
        << "row " << kArchiveFormats[i].Name << ": add its sample archives to kSamples";
  }
  for (const FormatSamples& s : kSamples) EXPECT_NE(FormatByName(s.Row), nullptr) << s.Row;
}

class ScannerTable : public ::testing::TestWithParam<ArchiveFormat> {
 protected:
  void SetUp() override {
    scan_.Rules().Window.Upper = Packed(2030, 1, 1);
    CaptureOutput(&out_);
  }
  void TearDown() override { CaptureOutput(nullptr); }

  testkit::ScanOutcome ScanChecked(const Bytes& bytes, int64_t fileSize, const std::string& what) {
    return testkit::CheckedScan(GetParam().Scan, scan_, out_, bytes, fileSize, what);
  }

  const FormatSamples& Samples() {
    const FormatSamples* samples = SamplesOf(GetParam());
    if (samples == nullptr) ADD_FAILURE() << "no samples for " << GetParam().Name;
    static const FormatSamples kNone{"", {}, nullptr, 0};
    return samples != nullptr ? *samples : kNone;
  }

  testkit::TestScan scan_;
  std::string out_;

 private:
  testkit::ScopedZone zone_{"UTC"};
};

TEST_P(ScannerTable, SamplesGiveTheirNewestMember) {
  for (const Sample& sample : Samples().Samples) {
    const Bytes bytes = BytesOf(sample);
    ASSERT_FALSE(bytes.empty()) << SampleName(sample);
    for (const bool verbose : {false, true}) {
      scan_.Rules().Verbose = verbose;
      const testkit::ScanOutcome got = ScanChecked(bytes, static_cast<int64_t>(bytes.size()), SampleName(sample));
      EXPECT_EQ(FormatDateTime(got.Result), sample.Newest) << SampleName(sample);
      if (sample.Name != nullptr) {
        EXPECT_EQ(got.Scan.NewestName, sample.Name) << SampleName(sample);
      }
      EXPECT_EQ(got.Scan.FileCount, sample.Files) << SampleName(sample);
      EXPECT_EQ(got.Scan.DirCount, sample.Dirs) << SampleName(sample);
      EXPECT_EQ(got.Scan.FormatError, sample.Error) << SampleName(sample);
      // The member lines are written only when asked for.
      EXPECT_EQ(got.Output.empty(), !verbose) << SampleName(sample);
    }
  }
}

// The row's signature claims its samples, and its validator, where it has
// one, accepts them where they begin.
TEST_P(ScannerTable, SamplesAreClaimedByTheRow) {
  for (const Sample& sample : Samples().Samples) {
    Bytes bytes = BytesOf(sample);
    ASSERT_FALSE(bytes.empty()) << SampleName(sample);
    if (GetParam().Validate != nullptr && !sample.Error) {
      EXPECT_TRUE(GetParam().Validate(bytes.data(), static_cast<int32_t>(bytes.size()))) << SampleName(sample);
    }
    const int32_t read = static_cast<int32_t>(std::min<size_t>(bytes.size(), kReadBufferSize));
    if (bytes.size() < static_cast<size_t>(kSignatureReach)) bytes.resize(kSignatureReach);
    const ArchiveFormat* claimant = nullptr;
    EXPECT_EQ(ClaimBySignature(bytes.data(), read, claimant), Claim::Matched) << SampleName(sample);
    EXPECT_TRUE(claimant != nullptr && std::strcmp(claimant->Name, GetParam().Name) == 0) << SampleName(sample);
  }
}

// Every cut (so at every header boundary and inside every field), reported
// at its own size and at the whole file's, and thousands of copies with
// bytes overwritten at random; the member lines take part in the comparison.
// The sanitizer build shows any read outside the buffer.
TEST_P(ScannerTable, DamagedSamplesEnd) {
  scan_.Rules().Verbose = true;
  uint32_t seed = 1988;
  for (const Sample& sample : Samples().Samples) {
    const Bytes whole = BytesOf(sample);
    ASSERT_FALSE(whole.empty()) << SampleName(sample);
    testkit::ForEachDamagedCopy(whole, seed++, 3000, [&](const Bytes& bytes) {
      const std::string what = SampleName(sample) + ", " + std::to_string(bytes.size()) + " bytes";
      ScanChecked(bytes, static_cast<int64_t>(bytes.size()), what);
      if (bytes.size() < whole.size()) ScanChecked(bytes, static_cast<int64_t>(whole.size()), what + " of more");
    });
  }
}

// Every file of the row's corpus folder, damaged or not, other formats too.
TEST_P(ScannerTable, CorpusFilesEnd) {
  const FormatSamples& samples = Samples();
  if (samples.CorpusFolder == nullptr) GTEST_SKIP() << "no corpus folder for the row";
  const std::string dir = std::string(DALVOREN_CORPUS) + "/" + samples.CorpusFolder;
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no corpus";
  const int seen = testkit::ForEachCorpusFile(dir, [&](const Bytes& bytes) {
    ScanChecked(bytes, static_cast<int64_t>(bytes.size()), "corpus file of " + std::to_string(bytes.size()) + " bytes");
  });
  EXPECT_GE(seen, samples.MinCorpusFiles);
}

INSTANTIATE_TEST_SUITE_P(EveryRow, ScannerTable, ::testing::ValuesIn(kArchiveFormats, kArchiveFormats + kArchiveFormatCount),
                         [](const ::testing::TestParamInfo<ArchiveFormat>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace dv
