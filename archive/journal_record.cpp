#include "archive/journal_record.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstring>
#include <limits>

#include "support/codepage.h"
#include "support/text.h"

namespace dv {

namespace {

using Json = nlohmann::ordered_json;

constexpr int64_t kNsPerSecond = 1000000000;
const char kHexDigits[] = "0123456789abcdef";

// A path never holds NUL, so inside the library's strings NUL and two hex
// digits stand for a byte that is not UTF-8; the library writes that NUL
// as "\u0000", which is then turned into the surrogate's escape.
std::string Marked(const std::string& bytes) {
  if (AsciiPrefixLength(bytes.data(), bytes.size()) == bytes.size() && bytes.find('\0') == std::string::npos)
    return bytes;
  std::string out;
  out.reserve(bytes.size() + 8);
  for (size_t i = 0; i < bytes.size();) {
    uint32_t codePoint = 0;
    const size_t length = DecodeUtf8(bytes.data(), bytes.size(), i, codePoint);
    if (length > 0 && bytes[i] != '\0') {
      out.append(bytes, i, length);
      i += length;
      continue;
    }
    const uint8_t byte = static_cast<uint8_t>(bytes[i++]);
    out += '\0';
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 15];
  }
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Back from the marked form; false when a NUL stands for no byte.
bool Unmarked(const std::string& marked, std::string& bytes) {
  bytes.clear();
  for (size_t i = 0; i < marked.size(); ++i) {
    if (marked[i] != '\0') {
      bytes += marked[i];
      continue;
    }
    if (i + 2 >= marked.size()) return false;
    const int high = HexValue(marked[i + 1]), low = HexValue(marked[i + 2]);
    if (high < 8 || low < 0) return false;
    bytes += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return true;
}

// Every backslash the library writes begins an escape, so the escapes are
// met pairwise from the start. Appends to `out`.
void AppendEscaped(const std::string& text, std::string& out) {
  if (text.find("\\u0000") == std::string::npos) {
    out += text;
    return;
  }
  out.reserve(out.size() + text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (text.compare(i, 6, "\\u0000") == 0) {
      out += "\\udc";
      i += 5;
      continue;
    }
    out += text[i];
    if (i + 1 < text.size()) out += text[++i];
  }
}

// Adds the line end.
std::string Escaped(const std::string& text) {
  std::string out;
  AppendEscaped(text, out);
  out += '\n';
  return out;
}

// The reverse before the library reads a line: "\udc80".."\udcff" become
// the marked form, which the library reads; a "\u0000" of the line's own is
// refused, as is a NUL byte.
bool Premarked(const std::string& line, std::string& out) {
  out.clear();
  out.reserve(line.size() + 8);
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\\') {
      out += line[i];
      continue;
    }
    if (i + 5 < line.size() && line[i + 1] == 'u') {
      const std::string digits = line.substr(i + 2, 4);
      if (digits == "0000") return false;
      if ((digits[0] == 'd' || digits[0] == 'D') && (digits[1] == 'c' || digits[1] == 'C') &&
          HexValue(digits[2]) >= 8 && HexValue(digits[3]) >= 0) {
        out += "\\u0000";
        out += digits.substr(2);
        i += 5;
        continue;
      }
    }
    out += line[i];
    if (i + 1 < line.size()) out += line[++i];
  }
  return true;
}

Json Text850(const std::string& text) {
  std::string utf8 = Utf8From850(text);
  for (char& c : utf8) {
    if (c == '\0') c = '?';  // the report shows it so
  }
  return Json(utf8);
}

Json Nullable(const std::string& text) { return text.empty() ? Json() : Json(text); }

// Days since 1970-01-01 as a civil date (proleptic Gregorian).
void CivilFromDays(int64_t days, int64_t& year, unsigned& month, unsigned& day) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = doy - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  year = static_cast<int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
}

std::string DateText(PackedDateTime when) { return FormatDateTime(when); }

bool IsInt64(const Json& v) {
  if (v.is_number_integer() && !v.is_number_unsigned()) return true;
  return v.is_number_unsigned() && v.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
}

}  // namespace

void AppendRfc3339(int64_t ns, std::string& out) {
  int64_t seconds = ns / kNsPerSecond, fraction = ns % kNsPerSecond;
  if (fraction < 0) {
    fraction += kNsPerSecond;
    --seconds;
  }
  int64_t days = seconds / 86400, rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  int64_t year = 0;
  unsigned month = 0, day = 0;
  CivilFromDays(days, year, month, day);
  // Written digit by digit: one runs for every file of a journalled run.
  const auto put = [&out](uint64_t n, int width) {
    char digits[20];
    for (int i = width - 1; i >= 0; --i, n /= 10) digits[i] = static_cast<char>('0' + n % 10);
    out.append(digits, static_cast<size_t>(width));
  };
  put(static_cast<uint64_t>(year), 4);
  out += '-';
  put(month, 2);
  out += '-';
  put(day, 2);
  out += 'T';
  put(static_cast<uint64_t>(rest / 3600), 2);
  out += ':';
  put(static_cast<uint64_t>(rest / 60 % 60), 2);
  out += ':';
  put(static_cast<uint64_t>(rest % 60), 2);
  if (fraction != 0) {
    out += '.';
    put(static_cast<uint64_t>(fraction), 9);
  }
  out += 'Z';
}

std::string Rfc3339(int64_t ns) {
  std::string out;
  AppendRfc3339(ns, out);
  return out;
}

namespace {

// The library's writer, one for each thread that writes lines: making one
// costs more than a line.
struct LineWriter {
  std::string Out;
  nlohmann::detail::serializer<Json> Writer{nlohmann::detail::output_adapter<char>(Out), ' '};
  void Text(const Json& value) { Writer.dump(value, false, false, 0); }
  template <typename Number>
  static void Put(Number value, std::string& into) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    into.append(digits, static_cast<size_t>(end - digits));
  }
};

LineWriter& ThreadWriter() {
  thread_local LineWriter writer;
  return writer;
}

}  // namespace

// The library writes every text value (its escapes are the part that must
// be right), while the keys, always the same, and the numbers are put around
// them as they stand. The line reads back through the library like any
// other.
void StartJournalLine(const JournalRecord& r, JournalLineStart& start) {
  LineWriter& w = ThreadWriter();
  std::string& out = w.Out;
  out.clear();
  out += "{\"path\":";
  w.Text(Marked(r.Path));
  out += ",\"dev\":";
  LineWriter::Put(r.Id.Device, out);
  out += ",\"ino\":";
  LineWriter::Put(r.Id.Inode, out);
  out += ",\"format\":";
  w.Text(Nullable(r.Format));
  out += r.Sfx ? ",\"sfx\":true,\"old_ns\":" : ",\"sfx\":false,\"old_ns\":";
  LineWriter::Put(r.OldNs, out);
  out += ",\"new_ns\":";
  const size_t newNsAt = out.size();
  out += ",\"old\":\"";
  AppendRfc3339(r.OldNs, out);
  out += "\",\"new\":";
  const size_t newAt = out.size();
  out += ",\"member\":";
  w.Text(r.Member.empty() ? Json() : Text850(r.Member));
  out += ",\"member_date\":";
  w.Text(Nullable(r.MemberDate));
  // Only the path's text holds the marks, and it comes before either
  // place: the places stay where they are.
  start.Text.clear();
  AppendEscaped(out.substr(0, newNsAt), start.Text);
  const size_t shift = start.Text.size() - newNsAt;
  start.Text.append(out, newNsAt, std::string::npos);
  start.NewNsAt = newNsAt + shift;
  start.NewAt = newAt + shift;
}

void FinishJournalLine(const JournalLineStart& start, const JournalRecord& r, std::string& out) {
  out.clear();
  out.append(start.Text, 0, start.NewNsAt);
  if (r.HasNew)
    LineWriter::Put(r.NewNs, out);
  else
    out += "null";
  out.append(start.Text, start.NewNsAt, start.NewAt - start.NewNsAt);
  if (r.HasNew) {
    out += '"';
    AppendRfc3339(r.NewNs, out);
    out += '"';
  } else {
    out += "null";
  }
  out.append(start.Text, start.NewAt, std::string::npos);
  out += r.Changed ? ",\"changed\":true,\"reason\":" : ",\"changed\":false,\"reason\":";
  if (r.Reason == 0)
    out += "null";
  else
    LineWriter::Put(r.Reason, out);
  out += ",\"error\":";
  if (r.ErrorOp.empty()) {
    out += "null";
  } else {
    LineWriter& w = ThreadWriter();
    w.Out.clear();
    w.Text(Json{{"op", r.ErrorOp}, {"errno", r.Errno}});
    out += w.Out;
  }
  out += "}\n";
}

void ExpectJournalOutcome(const JournalRecord& r, JournalLineStart& start) {
  FinishJournalLine(start, r, start.Line);
  start.LineChanged = r.Changed;
  start.LineHasNew = r.HasNew;
  start.LineNewNs = r.NewNs;
  start.LineReason = r.Reason;
}

const std::string& JournalLineOf(const JournalLineStart& start, const JournalRecord& r, std::string& scratch) {
  if (!start.Line.empty() && r.ErrorOp.empty() && r.Changed == start.LineChanged && r.HasNew == start.LineHasNew &&
      (!r.HasNew || r.NewNs == start.LineNewNs) && r.Reason == start.LineReason)
    return start.Line;
  FinishJournalLine(start, r, scratch);
  return scratch;
}

std::string JournalLine(const JournalRecord& r) {
  JournalLineStart start;
  StartJournalLine(r, start);
  std::string line;
  FinishJournalLine(start, r, line);
  return line;
}

std::string SummaryLine(const JournalSummary& s) {
  Json words = Json::array();
  for (const std::string& word : s.CommandLine) words.push_back(Marked(word));
  Json body;
  body["command_line"] = words;
  body["time_zone"] = Marked(s.TimeZone);
  body["window"] = s.HasWindow ? Json{{"after", DateText(s.Window.Lower)}, {"until", DateText(s.Window.Upper)}} : Json();
  body["version"] = DALVOREN_VERSION;
  body["files"] = s.Files;
  body["archives"] = s.Archives;
  body["changed"] = s.Changed;
  body["suspects"] = s.Suspects;
  body["errors"] = s.Errors;
  Json line;
  line["summary"] = body;
  return Escaped(line.dump());
}

LineKind ReadJournalLine(const std::string& line, JournalRecord& r, std::string& why) {
  if (std::memchr(line.data(), '\0', line.size()) != nullptr) {
    why = "enth\x84lt NUL";
    return LineKind::Refused;
  }
  std::string marked;
  if (!Premarked(line, marked)) {
    why = "enth\x84lt NUL";
    return LineKind::Refused;
  }
  const Json j = Json::parse(marked, nullptr, false);
  if (j.is_discarded()) {
    why = "kein JSON";
    return LineKind::Refused;
  }
  if (!j.is_object()) {
    why = "kein Eintrag eines Journals";
    return LineKind::Refused;
  }
  if (j.size() == 1 && j.contains("summary") && j["summary"].is_object()) return LineKind::Summary;

  // Every field must be there with its type: a line of another program, or
  // of another version, is not guessed at.
  const auto field = [&](const char* name, bool ok) {
    if (!ok) why = std::string("Feld fehlt oder falsch : ") + name;
    return ok;
  };
  const auto has = [&](const char* name) { return j.contains(name); };
  const auto isText = [&](const char* name) { return has(name) && j[name].is_string(); };
  const auto textOrNull = [&](const char* name) { return has(name) && (j[name].is_string() || j[name].is_null()); };
  r = JournalRecord();
  // The path a run writes is absolute; one that is not would name a file
  // wherever the undo happens to run.
  if (!field("path", isText("path") && Unmarked(j["path"].get<std::string>(), r.Path) && !r.Path.empty() &&
                         AbsoluteHostPath(r.Path) == r.Path) ||
      !field("dev", has("dev") && j["dev"].is_number_unsigned()) ||
      !field("ino", has("ino") && j["ino"].is_number_unsigned()) ||
      !field("format", textOrNull("format")) || !field("sfx", has("sfx") && j["sfx"].is_boolean()) ||
      !field("old_ns", has("old_ns") && IsInt64(j["old_ns"])) ||
      !field("new_ns", has("new_ns") && (j["new_ns"].is_null() || IsInt64(j["new_ns"]))) ||
      !field("old", isText("old")) || !field("new", textOrNull("new")) || !field("member", textOrNull("member")) ||
      !field("member_date", textOrNull("member_date")) ||
      !field("changed", has("changed") && j["changed"].is_boolean()) ||
      !field("reason", has("reason") && (j["reason"].is_null() || j["reason"].is_number_integer())) ||
      !field("error", has("error") && (j["error"].is_null() || j["error"].is_object())))
    return LineKind::Refused;
  r.Id.Device = j["dev"].get<uint64_t>();
  r.Id.Inode = j["ino"].get<uint64_t>();
  if (j["format"].is_string()) r.Format = j["format"].get<std::string>();
  r.Sfx = j["sfx"].get<bool>();
  r.OldNs = j["old_ns"].get<int64_t>();
  r.HasNew = !j["new_ns"].is_null();
  if (r.HasNew) r.NewNs = j["new_ns"].get<int64_t>();
  r.Changed = j["changed"].get<bool>();
  if (r.Changed && !field("new_ns", r.HasNew)) return LineKind::Refused;
  if (j["reason"].is_number_integer()) r.Reason = j["reason"].get<int>();
  return LineKind::Record;
}

}  // namespace dv
