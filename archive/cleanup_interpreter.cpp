#include "archive/cleanup_interpreter.h"

#include <cerrno>
#include <cstdint>
#include <vector>

#include "archive/cleanup_syntax.h"
#include "support/platform.h"
#include "support/text.h"

namespace dv {

namespace {

constexpr int kNotRun = 1;
constexpr int kNoFile = 2;
constexpr int32_t kChunk = 64 * 1024;
constexpr char kEndOfFileMark = '\x1A';
// Far above any CALL line of a real tree; a file without line ends cannot
// fill the memory.
constexpr size_t kLongestLine = 1 << 20;

// A line as it may be shown: nothing in it can steer the terminal.
std::string Shown(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return out;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string TrimmedLine(const std::string& line) {
  size_t from = 0, to = line.size();
  while (from < to && IsBlank(line[from])) ++from;
  while (to > from && IsBlank(line[to - 1])) --to;
  return line.substr(from, to - from);
}

// Whether the upper-cased line begins with `word`, followed by a blank or
// its end.
bool StartsWithWord(const std::string& upper, const char* word) {
  const std::string w = word;
  if (upper.compare(0, w.size(), w) != 0) return false;
  return upper.size() == w.size() || IsBlank(upper[w.size()]);
}

class Interpreter {
 public:
  int Status() const { return status_; }

  void Line(size_t number, const std::string& raw, bool complete) {
    number_ = number;
    const std::string line = TrimmedLine(raw);
    if (!complete) return NotRun("ohne Zeilenende", raw);
    if (line.empty()) return;
    const std::string upper = UpperCaseUmlaut(line);
    if (upper == "@ECHO OFF" || StartsWithWord(upper, "REM")) return;
    if (!StartsWithWord(upper, "CALL")) return NotRun("unbekannter Befehl", raw);
    Call(line.substr(4), raw);
  }
  void TooLong(size_t number, const std::string& start) {
    number_ = number;
    NotRun("zu lang", start.substr(0, 60) + "...");
  }

 private:
  void Call(const std::string& text, const std::string& raw) {
    std::vector<std::string> fields;
    std::string problem;
    if (!SplitCleanupFields(text, fields, problem)) return NotRun(problem, raw);
    if (fields.size() != 4) return NotRun("nicht 3 Parameter", raw);
    const std::string& reason = fields[1];
    if (reason.size() != 1 || reason[0] < '1' || reason[0] > '4') return NotRun("kein Grund 1-4", raw);

    // ZIP_WORK: the folder and the program, both found exactly.
    const std::string& program = fields[0];
    const size_t cut = program.find_last_of("\\/:");
    const std::string programDir = cut == std::string::npos ? "" : program.substr(0, cut + 1);
    const std::string programName = cut == std::string::npos ? program : program.substr(cut + 1);
    std::string workDir, workName;
    int error = FindExactFolder(programDir, workDir);
    if (error == 0) error = FindExactFile(workDir, programName, true, workName);
    if (error != 0) return NotFound(error, program);

    std::string folder, name;
    error = FindExactFolder(fields[2], folder);
    if (error == 0) error = FindExactFile(folder, fields[3], false, name);
    if (error != 0) return NotFound(error, fields[2] + fields[3]);

    int status = 0;
    error = RunHostProgram(workDir + workName, {reason, folder, name}, status);
    if (error != 0) {
      Report("Fehler Execute : " + std::to_string(error));
      status_ = kNotRun;
    } else if (status != 0) {
      status_ = status;
    }
  }

  void Report(const std::string& text) {
    WriteLine("Zeile " + std::to_string(number_) + " : " + text);
  }
  void NotRun(const std::string& why, const std::string& raw) {
    Report(why + ", nicht ausgef\x81hrt : " + Shown(raw));
    status_ = kNotRun;
  }
  void NotFound(int error, const std::string& what) {
    const char* why = error == kErrNotUnique ? "nicht eindeutig"
                      : error == EACCES ? "nicht ausf\x81hrbar"
                                        : "nicht gefunden";
    Report(std::string(why) + " (" + std::to_string(error) + "), nicht ausgef\x81hrt : " + Shown(what));
    status_ = kNotRun;
  }

  size_t number_ = 0;
  int status_ = 0;
};

}  // namespace

int RunCleanupCommands(const std::string& hostPath) {
  int error = 0;
  std::unique_ptr<ByteFile> file = OpenCommandFile(hostPath, CommandFileOpen::Read, error);
  if (!file) {
    WriteLine("Error Open (" + std::to_string(error) + "): " + Shown(ProgramFormOf(hostPath)));
    return kNoFile;
  }
  Interpreter interpreter;
  std::vector<uint8_t> chunk(kChunk);
  std::string line;
  size_t number = 0;
  bool tooLong = false;
  for (;;) {
    const int32_t n = file->Read(chunk.data(), kChunk);
    if (n <= 0) break;
    for (int32_t i = 0; i < n; ++i) {
      const char c = static_cast<char>(chunk[static_cast<size_t>(i)]);
      if (c != '\n') {
        if (line.size() < kLongestLine) line += c;
        else tooLong = true;
        continue;
      }
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (tooLong) interpreter.TooLong(++number, line);
      else interpreter.Line(++number, line, true);
      line.clear();
      tooLong = false;
    }
  }
  if (const int readError = file->TakeError()) {
    WriteLine("Error Read (IO : " + std::to_string(readError) + "): " + Shown(ProgramFormOf(hostPath)));
    return kNoFile;
  }
  // What follows the last line end: an editor's end-of-file mark, or a line
  // cut short, which is never run.
  if (tooLong) interpreter.TooLong(++number, line);
  else if (!line.empty() && line != std::string(1, kEndOfFileMark)) interpreter.Line(++number, line, false);
  return interpreter.Status();
}

}  // namespace dv
