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
// Tells whether the final component of `name`, normalised (trimmed,
// upper-cased, '/' as '\') and cut to 12, stands in the ignore list. With a
// list, `name` is left normalised; with none it is not even looked at.
bool IsIgnored(std::string& name);
// Counts a file; a strictly newer date replaces `newest` and NewestName,
// which holds the name normalised and cut to 80.
void CountMember(const std::string& name, PackedDateTime date, PackedDateTime& newest);

}  // namespace dv
