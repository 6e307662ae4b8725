// One input is the exact place of a suspect: a start folder, the folders
// below it and a name, any bytes, split at the first two NUL bytes. The line
// pair the program writes for it goes through dalvoren-cmd's parser: what
// comes back is the same bytes, or the line is refused; never another place,
// and never a third line.
#include <string>

#include "archive/cleanup_interpreter.h"
#include "archive/cleanup_syntax.h"
#include "fuzz/fuzz_harness.h"
#include "support/platform.h"
#include "support/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace dv;
  using fuzz::Require;
  fuzz::Prepare(data, 0);
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t first = input.find('\0');
  const size_t second = first == std::string::npos ? first : input.find('\0', first + 1);
  const std::string start = input.substr(0, first);
  const std::string below = first == std::string::npos ? "" : input.substr(first + 1, second - first - 1);
  const std::string name = second == std::string::npos ? "x.zip" : input.substr(second + 1);

  // The folder text as the walk holds it: the start as the user typed it,
  // upper-cased, and each folder below in 850 with '\' behind it.
  std::string dir = UpperCaseUmlaut(ProgramFormOf(start));
  if (!dir.empty() && dir.back() != '\\' && dir.back() != ':') dir += '\\';
  for (size_t from = 0; from < below.size();) {
    size_t end = below.find('/', from);
    if (end == std::string::npos) end = below.size();
    dir += ProgramFormOf(below.substr(from, end - from)) + "\\";
    from = end + 1;
  }
  const std::string pair =
      CleanupLinePair("\\tmp\\ZIP_WORK", 1, dir, ProgramFormOf(name), true, start, below, name);

  // Two lines, each ended by CR LF and holding no other line end.
  const size_t cut = pair.find("\r\n");
  Require(cut != std::string::npos && pair.find('\n') == cut + 1, "a comment without its end");
  Require(pair.size() >= 2 && pair.compare(pair.size() - 2, 2, "\r\n") == 0, "a CALL line without its end");
  const std::string comment = pair.substr(0, cut);
  const std::string call = pair.substr(cut + 2, pair.size() - cut - 4);
  Require(call.find('\n') == std::string::npos && call.find('\r') == std::string::npos,
          "a line end inside the CALL line");
  Require(call.compare(0, 5, "CALL ") == 0, "no CALL line");

  CleanupCall read;
  std::string problem;
  if (ReadCleanupCall(call.substr(4), &comment, read, problem)) {
    Require(read.Exact, "the comment was not read");
    Require(read.Start == start && read.Below == below && read.HostName == name, "another place came back");
    Require(read.Reason == '1' && read.Work == "\\tmp\\ZIP_WORK", "another call came back");
  }
  // Read without its comment, the line names at most what its text says.
  if (ReadCleanupCall(call.substr(4), nullptr, read, problem))
    Require(!read.Exact && read.Name.size() == ProgramFormOf(name).size(), "a name of another length");
  return 0;
}
