#include "archive/member.h"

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
  name = UpperCaseUmlaut(TrimBlanks(name));
  SlashesToBackslashes(name);
  const size_t cut = name.find_last_of("\\:");
  const std::string finalPart = cut == std::string::npos ? name : name.substr(cut + 1);
  const std::string shortName = finalPart.substr(0, kShortNameLimit);
  for (const std::string& entry : Companions.IgnoreList)
    if (entry == shortName) return true;
  return false;
}

void CountMember(const std::string& name, PackedDateTime date, PackedDateTime& newest) {
  ++Scan.FileCount;
  if (date > newest) {
    newest = date;
    Scan.NewestName = name.substr(0, kNewestNameLimit);
  }
}

}  // namespace dv
