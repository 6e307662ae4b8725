// The member blocks every scanner shares: the date test and the ignore list.
#include "archive/member.h"

#include <gtest/gtest.h>

#include "app/settings.h"
#include "archive/archive_scan.h"
#include "archive/ignore_list.h"
#include "support/text.h"

namespace dv {
namespace {

PackedDateTime At(unsigned year, unsigned month, unsigned day, unsigned hour = 0, unsigned min = 0,
                  unsigned sec = 0) {
  DateTimeParts p;
  p.Year = year, p.Month = month, p.Day = day, p.Hour = hour, p.Min = min, p.Sec = sec;
  return PackDateTime(p);
}

class MemberBlocks : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = Config.Window;
    Config.Window.Upper = At(2024, 6, 1, 12, 0, 0);
    Companions.IgnoreList = {"FILE_ID.DIZ", "VERYLONGNAME", "DOCS\\README.TXT", "LONGER.THAN12"};
  }
  void TearDown() override {
    Config.Window = saved_;
    Companions.IgnoreList.clear();
  }
  DateWindow saved_;
};

TEST_F(MemberBlocks, PlausibleDates) {
  struct Case { PackedDateTime date; bool plausible; } cases[] = {
      {At(1980, 1, 1), false},              // the lower bound itself
      {At(1980, 1, 1, 0, 0, 2), true},
      {At(2024, 6, 1, 12, 0, 0), true},     // exactly the start moment
      {At(2024, 6, 1, 12, 0, 2), false},
      {At(2010, 0, 5), false},              // month 0
      {At(2010, 13, 5), false},
      {At(2010, 15, 5), false},
      {At(2010, 5, 0), false},              // day 0
      {At(2010, 4, 31), true},              // no per-month limit
      {At(2010, 2, 31), true},
      {At(2010, 4, 30, 31, 63, 62), true},  // the time half is not tested
      {At(2044, 1, 1), false},              // negative as a signed value
  };
  for (const Case& c : cases) EXPECT_EQ(IsPlausibleDate(c.date), c.plausible) << FormatDateTime(c.date);
}

TEST_F(MemberBlocks, IgnoreListComparesTheNormalisedShortName) {
  struct Case { std::string name; bool ignored; std::string normalised; } cases[] = {
      {"docs/file_id.diz", true, "DOCS\\FILE_ID.DIZ"},
      {"  File_Id.Diz \t", true, "FILE_ID.DIZ"},
      {"a:file_id.diz", true, "A:FILE_ID.DIZ"},
      {"sub/verylongname.txt", true, "SUB\\VERYLONGNAME.TXT"},  // compared as its first 12
      {"docs/readme.txt", false, "DOCS\\README.TXT"},           // an entry with a directory never matches
      {"longer.than12", false, "LONGER.THAN12"},                 // nor one longer than 12
      {"file_id.diz/", false, "FILE_ID.DIZ\\"},
      {"stra\x84" "e.txt", false, "STRA\x8E" "E.TXT"},
  };
  for (const Case& c : cases) {
    std::string name = c.name;
    EXPECT_EQ(IsIgnored(name), c.ignored) << c.name;
    EXPECT_EQ(name, c.normalised);
  }
  Companions.IgnoreList.clear();
  std::string name = " x/file_id.diz";
  EXPECT_FALSE(IsIgnored(name));
  // Without a list the name is normalised only once it is the newest.
  PackedDateTime newest = 0;
  CountMember(name, At(2010, 1, 1), newest);
  EXPECT_EQ(Scan.NewestName, "X\\FILE_ID.DIZ");
  CountMember(" a/" + std::string(100, 'n'), At(2011, 1, 1), newest);
  EXPECT_EQ(Scan.NewestName, "A\\" + std::string(78, 'N')) << "trimmed first, then cut to 80";
}

}  // namespace
}  // namespace dv
