// The member steps every scanner shares: the date test, the normal form of a
// name and the ignore list.
#include "formats/member_steps.h"

#include <gtest/gtest.h>

#include "support/text.h"
#include "testkit/dates.h"
#include "testkit/test_scan.h"

namespace dv {
namespace {

using testkit::Packed;

class MemberSteps : public ::testing::Test {
 protected:
  void SetUp() override {
    scan_.Rules().Window.Upper = Packed(2024, 6, 1, 12, 0, 0);
    scan_.IgnoreList = {"FILE_ID.DIZ", "VERYLONGNAME", "DOCS\\README.TXT", "LONGER.THAN12", "M\x9ALL.TXT"};
  }
  testkit::TestScan scan_;
};

TEST_F(MemberSteps, PlausibleDates) {
  struct Case { PackedDateTime date; bool plausible; } cases[] = {
      {Packed(1980, 1, 1), false},              // the lower bound itself
      {Packed(1980, 1, 1, 0, 0, 2), true},
      {Packed(2024, 6, 1, 12, 0, 0), true},     // exactly the start moment
      {Packed(2024, 6, 1, 12, 0, 2), false},
      {Packed(2010, 0, 5), false},              // month 0
      {Packed(2010, 13, 5), false},
      {Packed(2010, 15, 5), false},
      {Packed(2010, 5, 0), false},              // day 0
      {Packed(2010, 4, 31), true},              // no per-month limit
      {Packed(2010, 2, 31), true},
      {Packed(2010, 4, 30, 31, 63, 62), true},  // the time half is not tested
      {Packed(2044, 1, 1), false},              // negative as a signed value
  };
  for (const Case& c : cases) EXPECT_EQ(IsPlausibleDate(scan_.Ctx, c.date), c.plausible) << FormatDateTime(c.date);
}

TEST_F(MemberSteps, IgnoreListComparesTheNormalisedShortName) {
  struct Case { std::string name; bool ignored; std::string normalised; } cases[] = {
      {"docs/file_id.diz", true, "DOCS\\FILE_ID.DIZ"},
      {"  File_Id.Diz \t", true, "FILE_ID.DIZ"},
      {"a:file_id.diz", true, "A:FILE_ID.DIZ"},
      {"sub/verylongname.txt", true, "SUB\\VERYLONGNAME.TXT"},  // compared as its first 12
      {"docs/readme.txt", false, "DOCS\\README.TXT"},           // an entry with a directory never matches
      {"longer.than12", false, "LONGER.THAN12"},                 // nor one longer than 12
      {"file_id.diz/", false, "FILE_ID.DIZ\\"},
      {"stra\x84" "e.txt", false, "STRA\x8E" "E.TXT"},
      {"dir\\m\x81ll.txt", true, "DIR\\M\x9ALL.TXT"},         // umlauts upper-cased too
      {" a/b\\c:file_id.diz ", true, "A\\B\\C:FILE_ID.DIZ"},  // every separator ends a component
      {"file_id.di", false, "FILE_ID.DI"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NormalName(c.name), c.normalised);
    // The name as stored, and its normal form, are ignored alike; neither changes.
    const std::string stored = c.name;
    EXPECT_EQ(IsIgnored(scan_.Ctx, stored), c.ignored) << c.name;
    EXPECT_EQ(IsIgnored(scan_.Ctx, c.normalised), c.ignored) << c.name;
    EXPECT_EQ(stored, c.name);
  }
  scan_.IgnoreList.clear();
  EXPECT_FALSE(IsIgnored(scan_.Ctx, " x/file_id.diz"));
  scan_.Rules().IgnoreList = nullptr;
  EXPECT_FALSE(IsIgnored(scan_.Ctx, "FILE_ID.DIZ")) << "no list at all ignores nothing";
  // The newest name is kept in its normal form, trimmed first, then cut to 80.
  PackedDateTime newest = 0;
  CountMember(scan_.Ctx, " x/file_id.diz", Packed(2010, 1, 1), newest);
  EXPECT_EQ(scan_.Scan().NewestName, "X\\FILE_ID.DIZ");
  CountMember(scan_.Ctx, " a/" + std::string(100, 'n'), Packed(2011, 1, 1), newest);
  EXPECT_EQ(scan_.Scan().NewestName, "A\\" + std::string(78, 'N'));
}

}  // namespace
}  // namespace dv
