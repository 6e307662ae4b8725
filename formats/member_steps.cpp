#include "formats/member_steps.h"

#include <algorithm>

#include "support/text.h"

namespace dv {

namespace {

constexpr size_t kShortNameLimit = 12;

bool IsBlank(char c) { return static_cast<uint8_t>(c) <= 0x20; }
char Upper(char c) { return static_cast<char>(UpperUmlautByte(static_cast<uint8_t>(c))); }

// The normal form in the string itself.
void Normalise(std::string& name) {
  size_t begin = 0, end = name.size();
  while (end > begin && IsBlank(name[end - 1])) --end;
  while (begin < end && IsBlank(name[begin])) ++begin;
  name.erase(end).erase(0, begin);
  for (char& c : name) c = c == '/' ? '\\' : Upper(c);
}

}  // namespace

void PrintMemberLine(ScanContext& ctx, const std::string& name, PackedDateTime date) {
  ctx.Out->WriteLine(PadUpper(name, 30) + " " + FormatDateTime(date));
}

std::string NormalName(std::string name) {
  Normalise(name);
  return name;
}

bool InIgnoreList(const std::vector<std::string>& list, const std::string& name) {
  // The short name of the normal form, found and compared in place: the
  // trimmed name's final component ('/', '\\' and ':' end a component, and
  // upper-casing makes none of them), upper-cased as it is compared.
  size_t begin = 0, end = name.size();
  while (end > begin && IsBlank(name[end - 1])) --end;
  while (begin < end && IsBlank(name[begin])) ++begin;
  size_t finalPart = begin;
  for (size_t i = begin; i < end; ++i)
    if (name[i] == '/' || name[i] == '\\' || name[i] == ':') finalPart = i + 1;
  const size_t length = std::min(end - finalPart, kShortNameLimit);
  const char* const shortName = name.data() + finalPart;
  for (const std::string& entry : list) {
    if (entry.size() != length) continue;
    size_t i = 0;
    while (i < length && entry[i] == Upper(shortName[i])) ++i;
    if (i == length) return true;
  }
  return false;
}

void KeepNewestName(ScanContext& ctx, const std::string& name) {
  // Only the names that become the newest are normalised.
  std::string& kept = ctx.Scan.NewestName;
  kept.assign(name);
  Normalise(kept);
  if (kept.size() > kNewestNameLimit) kept.resize(kNewestNameLimit);
}

}  // namespace dv
