#pragma once
#include <string>

#include "support/packed_date.h"

// The building blocks every scanner applies to a member, each in the order
// its format fixes.
namespace dv {

constexpr size_t kNewestNameLimit = 80;

// Month 1-12 and day 1-31, and inside Config.Window.
bool IsPlausibleDate(PackedDateTime date);
// Under Verbose: the name padded to 30 and upper-cased, a blank, the date.
void ListMember(const std::string& name, PackedDateTime date);
void CountDirectory();
// Normalises `name` in place (trimmed, upper-cased, '/' as '\') and tells
// whether its final component, cut to 12, stands in the ignore list.
bool IsIgnored(std::string& name);
// Counts a file; a strictly newer date replaces `newest` and NewestName.
void CountMember(const std::string& name, PackedDateTime date, PackedDateTime& newest);

}  // namespace dv
