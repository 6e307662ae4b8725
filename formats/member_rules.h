#pragma once
#include <string>
#include <vector>

#include "support/packed_date.h"

namespace dv {

// 1 January 1980, 00:00:00: the first moment the packed form can hold, and
// the lower bound no member date may reach.
constexpr PackedDateTime kEarliestMemberDate = 0x210000;

// A member date counts when Lower < date <= Upper (signed comparison).
struct DateWindow {
  PackedDateTime Lower = kEarliestMemberDate;
  PackedDateTime Upper = 0;  // the moment the command line was read
};

// What a member must pass to count, fixed for the whole run.
struct MemberRules {
  DateWindow Window;
  // Upper-case names in file order; nullptr or empty ignores nothing.
  const std::vector<std::string>* IgnoreList = nullptr;
  bool Verbose = false;  // list every member
};

}  // namespace dv
