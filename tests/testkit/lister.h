#pragma once
// Third-party listers run on a file, as second opinions on the scanners.
#include <filesystem>
#include <string>
#include <vector>

namespace dv::testkit {

// Whether `tool` can be started (found on PATH).
bool HaveTool(const std::string& tool);

// What a command wrote to its standard output (standard error dropped);
// `ok` tells whether it ended with status 0.
std::string RunForOutput(const std::string& command, bool& ok);

// One entry of `lsar -j`: name, modification date as lsar shows it
// ("YYYY-MM-DD hh:mm:ss", the zone left off), and whether it is a folder.
struct ListedEntry {
  std::string Name;
  std::string Date;
  bool Directory = false;
};

// lsar's entries of `file` in the order it lists them; `ok` false when lsar
// failed or printed no listing.
std::vector<ListedEntry> LsarEntries(const std::filesystem::path& file, bool& ok);

}  // namespace dv::testkit
