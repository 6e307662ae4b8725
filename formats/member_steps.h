#pragma once
#include <string>

#include "formats/scan_context.h"
#include "support/packed_date.h"

// The building blocks every scanner applies to a member, each in the order
// its format fixes.
namespace dv {

constexpr size_t kNewestNameLimit = 80;

// Month 1-12 and day 1-31, and inside the rules' date window.
bool IsPlausibleDate(const ScanContext& ctx, PackedDateTime date);
// Under Verbose: the name padded to 30 and upper-cased, a blank, the date.
void ListMember(ScanContext& ctx, const std::string& name, PackedDateTime date);
void CountDirectory(ScanContext& ctx);
// The form names are compared and kept in: trimmed, upper-cased, '/' as '\'.
std::string NormalName(std::string name);
// Whether the final component of the name's normal form, cut to 12, stands
// in the ignore list. The name is taken as stored and left as it is; without
// a list it is not even looked at.
bool IsIgnored(const ScanContext& ctx, const std::string& name);
// Counts a file; a strictly newer date replaces `newest` and NewestName,
// which holds the name's normal form cut to 80.
void CountMember(ScanContext& ctx, const std::string& name, PackedDateTime date, PackedDateTime& newest);

}  // namespace dv
