#pragma once
#include <string>
#include <vector>

#include "formats/scan_context.h"
#include "support/packed_date.h"

// The building blocks every scanner applies to a member, each in the order
// its format fixes. They run for every member of every archive, so what
// nearly every member takes is written out here, for the scanners to inline.
namespace dv {

constexpr size_t kNewestNameLimit = 80;

// The parts that only some members reach.
void PrintMemberLine(ScanContext& ctx, const std::string& name, PackedDateTime date);
bool InIgnoreList(const std::vector<std::string>& list, const std::string& name);
void KeepNewestName(ScanContext& ctx, const std::string& name);

// Month 1-12 and day 1-31, and inside the rules' date window.
inline bool IsPlausibleDate(const ScanContext& ctx, PackedDateTime date) {
  const uint32_t v = static_cast<uint32_t>(date);
  const unsigned month = (v >> 21) & 0x0F, day = (v >> 16) & 0x1F;
  if (month < 1 || month > 12 || day < 1) return false;
  return ctx.Rules.Window.Lower < date && date <= ctx.Rules.Window.Upper;
}

// Under Verbose: the name padded to 30 and upper-cased, a blank, the date.
inline void ListMember(ScanContext& ctx, const std::string& name, PackedDateTime date) {
  if (ctx.Rules.Verbose) PrintMemberLine(ctx, name, date);
}

inline void CountDirectory(ScanContext& ctx) { ++ctx.Scan.DirCount; }

// The form names are compared and kept in: trimmed, upper-cased, '/' as '\'.
std::string NormalName(std::string name);

// Whether the final component of the name's normal form, cut to 12, stands
// in the ignore list. The name is taken as stored and left as it is; without
// a list it is not even looked at.
inline bool IsIgnored(const ScanContext& ctx, const std::string& name) {
  const std::vector<std::string>* list = ctx.Rules.IgnoreList;
  return list != nullptr && !list->empty() && InIgnoreList(*list, name);
}

// Whether the steps after the date test look at the name of a member dated
// `date` at all: to list it, to test it against the ignore list, or to keep
// it as the newest. A scanner that pays for making a name may leave it empty
// otherwise.
inline bool NameIsLookedAt(const ScanContext& ctx, PackedDateTime date, PackedDateTime newest,
                           bool directory) {
  if (ctx.Rules.Verbose) return true;
  if (directory) return false;
  const std::vector<std::string>* list = ctx.Rules.IgnoreList;
  return (list != nullptr && !list->empty()) || date > newest;
}

// Counts a file; a strictly newer date replaces `newest` and NewestName,
// which holds the name's normal form cut to 80.
inline void CountMember(ScanContext& ctx, const std::string& name, PackedDateTime date,
                        PackedDateTime& newest) {
  ++ctx.Scan.FileCount;
  if (date > newest) {
    newest = date;
    KeepNewestName(ctx, name);
  }
}

}  // namespace dv
