/*
 * Runs shell commands and turns what lsar prints into a list of entries. LsarEntries quotes the
 * file name, has RunForOutput collect the JSON text, then cuts it into one object per entry and
 * picks out the fields by plain text search. Failure travels in `ok`, beside whatever was read.
 */
#include "testkit/lister.h"

#include <cstdio>
#include <cstdlib>

namespace dv::testkit {

namespace {

std::string Quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one added
    // and a new one opened: it's becomes 'it'\''s'.
    if (c == '\'') q += "'\\''";
    else q += c;
  }
  return q + "'";
}

// The string value behind `"key": "` in `entry`, its escapes resolved.
bool StringField(const std::string& entry, const std::string& key, std::string& value) {
  const std::string opening = "\"" + key + "\": \"";
  size_t at = entry.find(opening);
  if (at == std::string::npos) return false;
  value.clear();
  for (at += opening.size(); at < entry.size() && entry[at] != '"'; ++at) {
    // Steps over the backslash, so that an escaped quote counts as text and does not end the
    // value.
    if (entry[at] == '\\' && at + 1 < entry.size()) ++at;
    value += entry[at];
  }
  return true;
}

}  // namespace

bool HaveTool(const std::string& tool) {
  return std::system(("command -v " + Quoted(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

std::string RunForOutput(const std::string& command, bool& ok) {
  std::string out;
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) {
    ok = false;
    return out;
  }
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
  // pclose gives the wait status, so death by a signal clears `ok` just as a nonzero exit does.
  ok = pclose(pipe) == 0;
  return out;
}

std::vector<ListedEntry> LsarEntries(const std::filesystem::path& file, bool& ok) {
  std::vector<ListedEntry> entries;
  const std::string json = RunForOutput("lsar -j " + Quoted(file.string()), ok);
  size_t at = json.find("\"lsarContents\"");
  if (at == std::string::npos) {
    ok = false;
    return entries;
  }
  // Without this key `end` is npos, and objects are taken up to the end of the text.
  const size_t end = json.find("\"lsarEncoding\"", at);
  // Each entry is an object of plain fields: from one '{' to its '}'.
  while ((at = json.find('{', at + 1)) != std::string::npos && at < end) {
    const size_t close = json.find('}', at);
    if (close == std::string::npos) break;
    const std::string entry = json.substr(at, close - at + 1);
    ListedEntry e;
    StringField(entry, "XADFileName", e.Name);
    StringField(entry, "XADLastModificationDate", e.Date);
    e.Date = e.Date.substr(0, 19);
    e.Directory = entry.find("\"XADIsDirectory\": 1") != std::string::npos;
    entries.push_back(e);
    at = close;
  }
  return entries;
}

}  // namespace dv::testkit
