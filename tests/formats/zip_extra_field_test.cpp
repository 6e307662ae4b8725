// Exact member times from the central header's extra field: the extended
// timestamp, the NTFS times and the two Unix fields, shown in the zone of
// the run; whatever is cut, too short or lying leaves the DOS fields in force.
// And where the zip64 field keeps its values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/zip_extra_field.h"
#include "formats/zip_scanner.h"
#include "support/platform.h"
#include "testkit/files.h"
#include "testkit/memory_byte_file.h"
#include "testkit/test_scan.h"
#include "testkit/zip_builder.h"

namespace dv {
namespace {

using testkit::Bytes;
using testkit::ExtraSubfield;
using testkit::FileTimeOf;
using testkit::NtfsField;
using testkit::Packed;
using testkit::TimestampField;
using testkit::ZipMember;

// A zone with summer time that needs no zone database.
constexpr char kZone[] = "CET-1CEST,M3.5.0,M10.5.0/3";
constexpr uint32_t kMoment = 1557050400;  // 2019-05-05 10:00:00 UTC, 12:00:00 in summer time
const PackedDateTime kDosField = Packed(2019, 5, 5, 10, 0, 0);  // the creator's wall clock, in UTC
const PackedDateTime kExact = Packed(2019, 5, 5, 12, 0, 0);

class ZipTimesInBerlin : public ::testing::Test {
 protected:
  void SetUp() override {
    scan_.Rules().Window.Upper = Packed(2026, 12, 22);
    CaptureOutput(&out);
  }
  void TearDown() override { CaptureOutput(nullptr); }
  PackedDateTime Run(const Bytes& bytes) {
    scan_.NextFile();  // a fresh file, as the handler gives every scan
    MemoryByteFile file(bytes.data(), bytes.size());
    return ScanZip(file, scan_.Ctx, 0, static_cast<int64_t>(bytes.size()));
  }
  // One member with the DOS field above and `extra` in its central header.
  PackedDateTime RunOne(const std::string& extra, PackedDateTime dos = kDosField) {
    out.clear();
    ZipMember m("a.txt", dos, "data");
    m.CentralExtra = extra;
    return Run(testkit::BuildZip({m}));
  }
  testkit::TestScan scan_;
  std::string out;

 private:
  testkit::ScopedZone zone_{kZone};
};

std::string Le(uint64_t value, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s += static_cast<char>(value >> (8 * i) & 0xFF);
  return s;
}

// An NTFS field whose attribute list is given whole.
std::string NtfsRaw(const std::string& attributes) { return ExtraSubfield(0x000A, std::string(4, '\0') + attributes); }

TEST_F(ZipTimesInBerlin, ExactTimeOrTheDosFields) {
  const std::string ntfsTimes = Le(FileTimeOf(kMoment), 8) + Le(FileTimeOf(kMoment), 8) + Le(FileTimeOf(kMoment), 8);
  const std::string uidGid = ExtraSubfield(0x7875, std::string("\x01\x04\xE8\x03\x00\x00\x04\xE8\x03\x00\x00", 11));
  const struct {
    const char* what;
    std::string extra;
    PackedDateTime date;
  } cases[] = {
      {"extended timestamp", TimestampField(kMoment), kExact},
      // The central header keeps the modification time alone.
      {"timestamp announcing all three times", TimestampField(kMoment, 0x07), kExact},
      {"timestamp without the modification time", TimestampField(kMoment, 0x06), kDosField},
      {"timestamp too short", ExtraSubfield(0x5455, std::string("\x01\x00\x00", 3)), kDosField},
      {"NTFS times", NtfsField(FileTimeOf(kMoment, 9999999)), kExact},  // 10:00:00.9999999
      {"NTFS time zero: not set", NtfsField(0), kDosField},
      {"NTFS tag 1 too short", NtfsRaw(Le(1, 2) + Le(8, 2) + Le(FileTimeOf(kMoment), 8)), kDosField},
      {"NTFS tag size past its field", NtfsRaw(Le(1, 2) + Le(24, 2) + Le(FileTimeOf(kMoment), 8)), kDosField},
      {"NTFS tag 1 behind another", NtfsRaw(Le(2, 2) + Le(4, 2) + "abcd" + Le(1, 2) + Le(24, 2) + ntfsTimes), kExact},
      {"timestamp before NTFS", NtfsField(FileTimeOf(kMoment + 3600)) + TimestampField(kMoment), kExact},
      {"behind another subfield", uidGid + TimestampField(kMoment), kExact},
      {"behind a subfield whose size lies", Le(0x7875, 2) + Le(200, 2) + "xx" + TimestampField(kMoment), kDosField},
      {"subfield cut by the field's end", TimestampField(kMoment).substr(0, 7), kDosField},
      {"no extra field", "", kDosField},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RunOne(c.extra), c.date) << c.what;
    EXPECT_EQ(scan_.Scan().FileCount, 1u) << c.what;
    EXPECT_FALSE(scan_.Scan().FormatError) << c.what;
  }
}

// Info-ZIP's old Unix field (0x5855: access, then modification time) and
// PKWARE's (0x000D: the same, then uid, gid and more) give the time where no
// extended timestamp or NTFS time does. Which field wins depends on its kind
// alone, never on where it stands: 0x5455, NTFS, 0x5855, 0x000D, DOS.
TEST_F(ZipTimesInBerlin, TheFourTimeFieldsWinByKindWhereverTheyStand) {
  const uint32_t hour = 3600;
  const PackedDateTime ut = kExact, ntfs = Packed(2019, 5, 5, 13, 0, 0), ux = Packed(2019, 5, 5, 14, 0, 0),
                       pk = Packed(2019, 5, 5, 15, 0, 0);
  const std::string fieldUt = TimestampField(kMoment);
  const std::string fieldNtfs = NtfsField(FileTimeOf(kMoment + hour));
  const std::string fieldUx = ExtraSubfield(0x5855, Le(1, 4) + Le(kMoment + 2 * hour, 4));
  const std::string fieldPk = ExtraSubfield(0x000D, Le(1, 4) + Le(kMoment + 3 * hour, 4) + Le(1000, 2) + Le(1000, 2));
  const struct {
    const char* what;
    std::string extra;
    PackedDateTime date;
  } cases[] = {
      {"UX alone", fieldUx, ux},
      {"UX as the local header has it, with uid and gid",
       ExtraSubfield(0x5855, Le(1, 4) + Le(kMoment + 2 * hour, 4) + Le(1000, 2) + Le(1000, 2)), ux},
      {"UX too short for the modification time", ExtraSubfield(0x5855, Le(1, 4) + Le(7, 2)), kDosField},
      {"PK alone", fieldPk, pk},
      {"PK with a link target behind",
       ExtraSubfield(0x000D, Le(1, 4) + Le(kMoment + 3 * hour, 4) + std::string("\0\0\0\0dir", 7)), pk},
      {"PK too short", ExtraSubfield(0x000D, Le(kMoment, 4)), kDosField},
      {"UT, NTFS, UX, PK", fieldUt + fieldNtfs + fieldUx + fieldPk, ut},
      {"PK, UX, NTFS, UT", fieldPk + fieldUx + fieldNtfs + fieldUt, ut},
      {"PK, UX, NTFS", fieldPk + fieldUx + fieldNtfs, ntfs},
      {"UX, NTFS", fieldUx + fieldNtfs, ntfs},
      {"PK, UX", fieldPk + fieldUx, ux},
      {"UX, PK", fieldUx + fieldPk, ux},
      {"PK, UT", fieldPk + fieldUt, ut},
      {"NTFS without a time, then PK", NtfsField(0) + fieldPk, pk},
      {"the first of two UX fields", fieldUx + ExtraSubfield(0x5855, Le(1, 4) + Le(kMoment + 3 * hour, 4)), ux},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RunOne(c.extra), c.date) << c.what;
    EXPECT_EQ(scan_.Scan().FileCount, 1u) << c.what;
  }
}

// The exact moment is the member's date for every test: a future one is
// not plausible whatever the DOS fields say, a plausible one counts though
// the DOS fields are no date at all; and the listing shows it.
TEST_F(ZipTimesInBerlin, TheExactTimeIsTheDateOfEveryTest) {
  EXPECT_EQ(RunOne(TimestampField(1893456000)), 0);  // 2030
  EXPECT_EQ(scan_.Scan().FileCount, 0u);
  EXPECT_EQ(RunOne(TimestampField(kMoment), 0), kExact);
  EXPECT_EQ(scan_.Scan().FileCount, 1u);

  out.clear();
  scan_.Rules().Verbose = true;
  ZipMember m("a.txt", kDosField, "data");
  m.CentralExtra = TimestampField(kMoment);
  EXPECT_EQ(Run(testkit::BuildZip({m})), kExact);
  EXPECT_EQ(out, "A.TXT                          05.05.2019-12:00:00\r\n");
}

TEST_F(ZipTimesInBerlin, ZoneOfTheRunAcrossSummerTimeChanges) {
  const struct {
    uint32_t moment;
    PackedDateTime local;
  } cases[] = {
      {1774745999, Packed(2026, 3, 29, 1, 59, 58)},   // 00:59:59 UTC, the last second of winter time
      {1774746000, Packed(2026, 3, 29, 3, 0, 0)},     // 01:00:00 UTC, summer time begins
      {1792888200, Packed(2026, 10, 25, 2, 30, 0)},   // 00:30:00 UTC, summer time
      {1792891800, Packed(2026, 10, 25, 2, 30, 0)},   // 01:30:00 UTC, the same hour again
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RunOne(TimestampField(c.moment)), c.local) << c.moment;
    EXPECT_EQ(RunOne(NtfsField(FileTimeOf(c.moment))), c.local) << c.moment;
  }
}

// Only the central header counts, and only what lies inside it and inside
// the bytes read for it.
TEST_F(ZipTimesInBerlin, NeverReadOutsideTheCentralHeader) {
  {
    // The local header alone has the timestamp.
    ZipMember withTime("a.txt", kDosField, "data");
    withTime.Extra = TimestampField(kMoment);
    ZipMember without = withTime;
    without.Extra.clear();
    Bytes zip = testkit::LocalHeader(withTime);
    testkit::Append(zip, withTime.Data);
    const Bytes central = testkit::CentralHeader(without, 0);
    testkit::Append(zip, central);
    testkit::Append(zip, testkit::EndRecord(1, static_cast<uint32_t>(central.size()),
                                            static_cast<uint32_t>(zip.size() - central.size())));
    EXPECT_EQ(Run(zip), kDosField);
  }
  {
    // The timestamp would follow the header's declared extra field: it
    // belongs to the comment.
    ZipMember m("a.txt", kDosField, "data");
    m.Comment = TimestampField(kMoment);
    EXPECT_EQ(Run(testkit::BuildZip({m})), kDosField);
  }
  {
    // The file ends inside the timestamp: the member counts with its DOS
    // fields, then the walk finds the file too short.
    ZipMember m("a.txt", kDosField, "data");
    m.CentralExtra = TimestampField(kMoment);
    Bytes zip = testkit::BuildZip({m});
    zip.resize(zip.size() - 22 - 3);  // no end record, and the last 3 bytes of the time
    EXPECT_EQ(Run(zip), kDosField);
    EXPECT_EQ(scan_.Scan().FileCount, 1u);
    EXPECT_TRUE(scan_.Scan().FormatError);
  }
  // An extra field longer than the read buffer: what lies within it is read,
  // what lies beyond it is not.
  const std::string padding = ExtraSubfield(0xCAFE, std::string(9000, 'p'));
  EXPECT_EQ(RunOne(TimestampField(kMoment) + padding), kExact);
  EXPECT_EQ(RunOne(padding + TimestampField(kMoment)), kDosField);
  EXPECT_FALSE(scan_.Scan().FormatError);
}

// The zip64 field holds only the values whose classic fields are maxed, in
// the fixed order; a local header's field of 16 bytes holds both sizes.
TEST(Zip64Field, ValuesStandWhereTheOrderPutsThem) {
  const std::string three = ExtraSubfield(0x0001, Le(0x111111111, 8) + Le(0x222222222, 8) + Le(0x333333333, 8));
  const std::string one = ExtraSubfield(0x0001, Le(0x444444444, 8));
  const std::string both = ExtraSubfield(0x0001, Le(0x555555555, 8) + Le(0x666666666, 8));
  auto read = [](const std::string& extra, Zip64Wanted wanted, Zip64Value which, bool local, uint64_t& value) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(extra.data());
    return ReadZip64Value(ReadZipExtras(bytes, extra.size(), nullptr, 0), wanted, which, value, local);
  };
  const Zip64Wanted all{true, true, true}, offsetOnly{false, false, true}, compressedOnly{false, true, false};
  const struct {
    const char* what;
    std::string extra;
    Zip64Wanted wanted;
    Zip64Value which;
    bool local;
    bool found;
    uint64_t value;
  } cases[] = {
      {"central, all three: the offset third", three, all, Zip64Value::Offset, false, true, 0x333333333},
      {"central, all three: the compressed size second", three, all, Zip64Value::Compressed, false, true,
       0x222222222},
      {"central, the offset alone", one, offsetOnly, Zip64Value::Offset, false, true, 0x444444444},
      {"central, the offset alone, asked of a field too short", one, all, Zip64Value::Offset, false, false, 0},
      {"central, the compressed size alone", one, compressedOnly, Zip64Value::Compressed, false, true, 0x444444444},
      {"local, both sizes though one is maxed", both, compressedOnly, Zip64Value::Compressed, true, true,
       0x666666666},
      {"local, one value only", one, compressedOnly, Zip64Value::Compressed, true, true, 0x444444444},
      {"no zip64 field", TimestampField(kMoment), all, Zip64Value::Size, false, false, 0},
  };
  for (const auto& c : cases) {
    uint64_t value = 0;
    EXPECT_EQ(read(c.extra, c.wanted, c.which, c.local, value), c.found) << c.what;
    if (c.found) {
      EXPECT_EQ(value, c.value) << c.what;
    }
  }
}

}  // namespace
}  // namespace dv
