#include "archive/cleanup_interpreter.h"

#include <cerrno>
#include <cstdint>
#include <vector>

#include "archive/cleanup_syntax.h"
#include "support/platform.h"
#include "support/wildcard.h"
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

// Whether the upper-cased line begins with `word`, followed by a separator
// of the command interpreter or its end.
bool StartsWithWord(const std::string& upper, const char* word) {
  const std::string w = word;
  if (upper.compare(0, w.size(), w) != 0) return false;
  if (upper.size() == w.size()) return true;
  const char next = upper[w.size()];
  return IsBlank(next) || next == ',' || next == ';' || next == '=';
}

// The command of a line: '@' (no echo) and blanks in front of it are not.
std::string WithoutAt(const std::string& line) {
  size_t from = 0;
  while (from < line.size() && (line[from] == '@' || IsBlank(line[from]))) ++from;
  return line.substr(from);
}

// 850 text as a CALL line carries it: a control byte and a '"' are '?'.
std::string AsInLine(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    if (static_cast<uint8_t>(c) < 0x20 || c == '"') c = '?';
  }
  return out;
}

// The components of a path, "." and empty ones left out; `absolute` when it
// begins at the root (a drive letter in front is the root's or the current
// folder's, as the platform maps it).
std::vector<std::string> Components(const std::string& path, bool programForm, bool& absolute) {
  size_t pos = 0;
  if (programForm && path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
    pos = 2;
  const auto separator = [programForm](char c) { return c == '/' || (programForm && c == '\\'); };
  absolute = pos < path.size() && separator(path[pos]);
  std::vector<std::string> parts;
  while (pos < path.size()) {
    size_t end = pos;
    while (end < path.size() && !separator(path[end])) ++end;
    const std::string part = path.substr(pos, end - pos);
    if (!part.empty() && part != ".") parts.push_back(part);
    pos = end + 1;
  }
  return parts;
}

// Whether the CALL line's folder and name are what the program writes for
// the comment's place: the name and the folders below the start exactly
// their 850 text, the start folder as the user's words (upper-cased) name it.
bool CallMatchesPlace(const CleanupCall& call) {
  if (call.Name != AsInLine(ProgramFormOf(call.HostName))) return false;
  std::string belowText;
  bool absolute = false;
  for (const std::string& part : Components(call.Below, false, absolute))
    belowText += AsInLine(ProgramFormOf(part)) + "\\";
  const std::string& dir = call.Dir;
  if (dir.size() < belowText.size() || dir.compare(dir.size() - belowText.size(), belowText.size(), belowText) != 0)
    return false;
  bool startAbsolute = false, typedAbsolute = false;
  const std::vector<std::string> start = Components(call.Start, false, startAbsolute);
  const std::vector<std::string> typed =
      Components(dir.substr(0, dir.size() - belowText.size()), true, typedAbsolute);
  if (startAbsolute != typedAbsolute || start.size() != typed.size()) return false;
  for (size_t i = 0; i < start.size(); ++i) {
    if (!FitsWithPlaceholders(typed[i], AsInLine(ProgramFormOf(start[i])))) return false;
  }
  return true;
}

// What a reason says the file is: 1 an empty file, the others a file.
bool KindFits(char reason, const FoundFile& file) {
  return file.Regular && !file.Link && (reason != '1' || file.Size == 0);
}

class Interpreter {
 public:
  int Status() const { return status_; }

  void Line(size_t number, const std::string& raw, bool complete) {
    number_ = number;
    // A comment speaks for the line right behind it, and for no other.
    const std::string comment = std::move(comment_);
    const size_t commentLine = commentLine_;
    comment_.clear();
    commentLine_ = 0;
    const std::string line = TrimmedLine(raw);
    if (!complete) return NotRun("ohne Zeilenende", raw);
    if (line.empty()) return;
    if (IsExactPlaceComment(line)) {
      comment_ = line;
      commentLine_ = number;
      return;
    }
    const std::string command = WithoutAt(line);
    const std::string upper = UpperCaseUmlaut(command);
    if (upper == "ECHO OFF" || StartsWithWord(upper, "REM")) return;
    if (!StartsWithWord(upper, "CALL")) return NotRun("unbekannter Befehl", raw);
    CleanupCall call;
    std::string problem;
    if (!ReadCleanupCall(command.substr(4), commentLine ? &comment : nullptr, call, problem)) {
      if (commentLine && problem.find("REM @") != std::string::npos)
        problem += " in Zeile " + std::to_string(commentLine);
      return NotRun(problem, raw);
    }
    Call(call);
  }
  void TooLong(size_t number, const std::string& start) {
    number_ = number;
    comment_.clear();
    commentLine_ = 0;
    NotRun("zu lang", start.substr(0, 60) + "...");
  }

 private:
  void Call(const CleanupCall& call) {
    // ZIP_WORK: the folder and the program, each found once.
    const std::string& program = call.Work;
    const size_t cut = program.find_last_of("\\/:");
    const std::string programDir = cut == std::string::npos ? "" : program.substr(0, cut + 1);
    const std::string programName = cut == std::string::npos ? program : program.substr(cut + 1);
    FoundFile work;
    int error = FindFittingFile(programDir, programName, work);
    if (error == 0 && !work.Regular) error = ENOENT;
    if (error == 0 && !work.Executable) error = EACCES;
    if (error != 0) return NotFound(error, program);

    // The suspect: at the exact place its comment names, or, for a line
    // without one, where its text fits one entry and no other.
    FoundFile file;
    error = call.Exact ? FindExactPlace(call.Start, call.Below, call.HostName, file)
                       : FindFittingFile(call.Dir, call.Name, file);
    if (error == 0 && file.Link) error = ELOOP;
    if (error != 0) return NotFound(error, call.Dir + call.Name);
    if (!KindFits(call.Reason, file))
      return NotRun(std::string("keine Datei f\x81r Grund ") + call.Reason, call.Dir + call.Name);

    int status = 0;
    const std::string reason(1, call.Reason);
    error = RunHostProgram(work.HostFolder + work.HostName, {reason, file.HostFolder, file.HostName}, status);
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
                      : error == EACCES     ? "nicht ausf\x81hrbar"
                      : error == ELOOP      ? "ein Link"
                                            : "nicht gefunden";
    Report(std::string(why) + " (" + std::to_string(error) + "), nicht ausgef\x81hrt : " + Shown(what));
    status_ = kNotRun;
  }

  size_t number_ = 0;
  int status_ = 0;
  std::string comment_;  // a comment waiting for its CALL line
  size_t commentLine_ = 0;
};

}  // namespace

bool ReadCleanupCall(const std::string& text, const std::string* comment, CleanupCall& call,
                     std::string& problem) {
  call = CleanupCall();
  std::vector<std::string> fields;
  if (!SplitCleanupFields(text, fields, problem)) return false;
  if (fields.size() != 4) {
    problem = "nicht 3 Parameter";
    return false;
  }
  const std::string& reason = fields[1];
  if (reason.size() != 1 || reason[0] < '1' || reason[0] > '4') {
    problem = "kein Grund 1-4";
    return false;
  }
  call.Work = fields[0];
  call.Reason = reason[0];
  call.Dir = fields[2];
  call.Name = fields[3];
  if (comment == nullptr) return true;
  if (!ReadExactPlaceComment(*comment, call.Start, call.Below, call.HostName)) {
    problem = "REM @ unlesbar";
    return false;
  }
  call.Exact = true;
  if (!CallMatchesPlace(call)) {
    problem = "passt nicht zu REM @";
    return false;
  }
  return true;
}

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
