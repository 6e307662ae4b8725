#include "formats/member_steps.h"

#include <string_view>

#include "support/text.h"

namespace dv {

namespace {
constexpr size_t kShortNameLimit = 12;
}

bool IsPlausibleDate(const ScanContext& ctx, PackedDateTime date) {
  const uint32_t v = static_cast<uint32_t>(date);
  const unsigned month = (v >> 21) & 0x0F, day = (v >> 16) & 0x1F;
  if (month < 1 || month > 12 || day < 1) return false;
  return ctx.Rules.Window.Lower < date && date <= ctx.Rules.Window.Upper;
}

void ListMember(ScanContext& ctx, const std::string& name, PackedDateTime date) {
  if (!ctx.Rules.Verbose) return;
  ctx.Out->WriteLine(PadUpper(name, 30) + " " + FormatDateTime(date));
}

void CountDirectory(ScanContext& ctx) { ++ctx.Scan.DirCount; }

std::string NormalName(std::string name) {
  // In the string itself: this runs for every member of every archive.
  size_t begin = 0, end = name.size();
  while (end > begin && static_cast<uint8_t>(name[end - 1]) <= 0x20) --end;
  while (begin < end && static_cast<uint8_t>(name[begin]) <= 0x20) ++begin;
  name.erase(end).erase(0, begin);
  for (char& c : name) {
    if (c == '/') c = '\\';
    c = static_cast<char>(UpperUmlautByte(static_cast<uint8_t>(c)));
  }
  return name;
}

bool IsIgnored(const ScanContext& ctx, const std::string& normalName) {
  const std::vector<std::string>* list = ctx.Rules.IgnoreList;
  if (list == nullptr || list->empty()) return false;
  const size_t cut = normalName.find_last_of("\\:");
  const size_t finalPart = cut == std::string::npos ? 0 : cut + 1;
  const std::string_view shortName = std::string_view(normalName).substr(finalPart, kShortNameLimit);
  for (const std::string& entry : *list)
    if (entry == shortName) return true;
  return false;
}

void CountMember(ScanContext& ctx, const std::string& name, PackedDateTime date, PackedDateTime& newest) {
  ++ctx.Scan.FileCount;
  if (date > newest) {
    newest = date;
    ctx.Scan.NewestName = name.substr(0, kNewestNameLimit);
  }
}

}  // namespace dv
