/*
 * Judges, normalises and counts one archive member at a time. The date window comes from Config
 * and the ignored names from Companions; counts and the newest name go to Scan. IsIgnored rewrites
 * the name it is given, so the form CountMember stores depends on whether it ran first.
 */
#include "archive/member.h"

#include <string_view>

#include "app/settings.h"
#include "archive/archive_scan.h"
#include "archive/ignore_list.h"
#include "support/platform.h"
#include "support/text.h"

namespace dv {

namespace {
constexpr size_t kShortNameLimit = 12;
}

bool IsPlausibleDate(PackedDateTime date) {
  const uint32_t v = static_cast<uint32_t>(date);
  // 0x210000 gives month 1, day 1; five bits cap the day at 31.
  const unsigned month = (v >> 21) & 0x0F, day = (v >> 16) & 0x1F;
  if (month < 1 || month > 12 || day < 1) return false;
  return Config.Window.Lower < date && date <= Config.Window.Upper;
}

void ListMember(const std::string& name, PackedDateTime date) {
  if (!Config.Verbose) return;
  WriteLine(PadUpper(name, 30) + " " + FormatDateTime(date));
}

void CountDirectory() { ++Scan.DirCount; }

bool IsIgnored(std::string& name) {
  // Trimmed, upper-cased and with '\' separators, in place: this runs for
  // every member of every archive.
  size_t begin = 0, end = name.size();
  while (end > begin && static_cast<uint8_t>(name[end - 1]) <= 0x20) --end;
  while (begin < end && static_cast<uint8_t>(name[begin]) <= 0x20) ++begin;
  name.erase(end).erase(0, begin);
  size_t finalPart = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    char& c = name[i];
    if (c == '/') c = '\\';
    c = static_cast<char>(UpperUmlautByte(static_cast<uint8_t>(c)));
    if (c == '\\' || c == ':') finalPart = i + 1;
  }
  if (Companions.IgnoreList.empty()) return false;
  // A name ending in '\' leaves an empty view, which matches nothing, as LoadIgnoreList drops
  // empty lines.
  const std::string_view shortName =
      std::string_view(name).substr(finalPart, kShortNameLimit);
  for (const std::string& entry : Companions.IgnoreList)
    if (entry == shortName) return true;
  return false;
}

void CountMember(const std::string& name, PackedDateTime date, PackedDateTime& newest) {
  ++Scan.FileCount;
  // On equal dates the first member keeps its name.
  if (date > newest) {
    newest = date;
    Scan.NewestName = name.substr(0, kNewestNameLimit);
  }
}

}  // namespace dv
