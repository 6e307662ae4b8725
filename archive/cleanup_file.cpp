#include "archive/cleanup_file.h"

#include <algorithm>
#include <string>

#include "archive/cleanup_syntax.h"
#include "support/codepage.h"
#include "support/platform.h"

namespace dv {

namespace {

constexpr uint8_t kEndOfFileMark = 0x1A;
const char kLineEnd[] = "\r\n";

// Code page 850: \x84 is ä, \x94 ö, \xE1 ß.
const char kHeader[] =
    "@ECHO OFF\r\n"
    "REM Parameterwerte (Namen aus DALVOREN.DAT wurden ignoriert)\r\n"
    "REM 1 = Dateil\x84nge 0 \r\n"
    "REM 2 = Keine Dateien gefunden\r\n"
    "REM 3 = Archiv enth\x84lt nur Verzeichnisse\r\n"
    "REM 4 = Gr\x94\xE1"
    "enFehler/unbekannte Kennung oder ???\r\n"
    "\r\n";

// Writes whole lines behind the last complete one. A failed write is cut
// off again, so the file never holds part of a line: run, a cut name would
// be another file's.
bool WriteLines(CleanupLog& log, const std::string& text) {
  ByteFile& file = *log.File;
  file.Seek(log.End);
  file.Write(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()));
  const int error = file.TakeError();
  if (error == 0) {
    log.End += static_cast<int64_t>(text.size());
    return true;
  }
  file.Truncate(log.End);
  log.Failed = true;
  WriteLine("Error Write (IO : " + std::to_string(error) + "): " + log.ShownPath);
  return false;
}

// Whether the bytes in front of `end` are a line end.
bool EndsWithLineEnd(ByteFile& file, int64_t end) {
  if (end < 2) return false;
  uint8_t last[2] = {0, 0};
  file.Seek(end - 2);
  return file.Read(last, 2) == 2 && last[0] == '\r' && last[1] == '\n';
}

// Where the last line of the `end` bytes begins: behind the last LF.
int64_t LastLineStart(ByteFile& file, int64_t end) {
  uint8_t chunk[512];
  for (int64_t stop = end; stop > 0;) {
    const int64_t from = stop > static_cast<int64_t>(sizeof chunk) ? stop - static_cast<int64_t>(sizeof chunk) : 0;
    const int32_t count = static_cast<int32_t>(stop - from);
    file.Seek(from);
    if (file.Read(chunk, count) != count) return end;  // unreadable: taken as no CALL
    for (int32_t i = count; i > 0; --i)
      if (chunk[i - 1] == '\n') return from + i;
    stop = from;
  }
  return 0;
}

// The first bytes of the line from `start` to `end`.
std::string LineStart(ByteFile& file, int64_t start, int64_t end) {
  std::string text(static_cast<size_t>(std::min<int64_t>(16, end - start)), '\0');
  file.Seek(start);
  const int32_t count = static_cast<int32_t>(text.size());
  if (file.Read(reinterpret_cast<uint8_t*>(&text[0]), count) != count) return std::string();
  return text;
}

// Whether the bytes from `start` to `end` begin a CALL command.
bool IsCallLine(ByteFile& file, int64_t start, int64_t end) {
  const std::string text = LineStart(file, start, end);
  const size_t count = text.size();
  size_t i = 0;
  while (i < count && (text[i] == ' ' || text[i] == '\t' || text[i] == '@')) ++i;
  static const char kCall[] = "CALL";
  for (int k = 0; k < 4; ++k, ++i)
    if (i >= count || (text[i] & ~0x20) != kCall[k]) return false;
  return i == count || text[i] == ' ' || text[i] == '\t' || text[i] == ',' || text[i] == ';' || text[i] == '=';
}

// Whether the bytes from `start` to `end` are the exact-place comment that
// belongs to the CALL line behind it.
bool IsPlaceComment(ByteFile& file, int64_t start, int64_t end) {
  return IsExactPlaceComment(LineStart(file, start, end));
}

// Where the file is cut back to: a CALL line without its end goes, and with
// it the comment in front of it; a comment without its CALL line goes too.
// -1 when nothing goes.
int64_t CutBackTo(ByteFile& file, int64_t end) {
  int64_t cut = -1;
  if (end > 0 && !EndsWithLineEnd(file, end)) {
    const int64_t start = LastLineStart(file, end);
    if (start >= end || !(IsCallLine(file, start, end) || IsPlaceComment(file, start, end))) return -1;
    cut = start;
  }
  const int64_t last = cut >= 0 ? cut : end;
  if (last >= 2 && EndsWithLineEnd(file, last)) {
    const int64_t start = LastLineStart(file, last - 1);
    if (IsPlaceComment(file, start, last - 2)) cut = start;
  }
  return cut;
}

}  // namespace

void OpenCleanupFile(CleanupLog& log, const CompanionFiles& companions, bool append) {
  log.File.reset();  // an earlier opening's lock goes first
  log.Failed = false;
  log.Closed = false;
  log.Refused = false;
  log.End = 0;
  log.ShownPath = companions.CleanupPath;
  log.LeftOut = 0;
  // Every CALL line names ZIP_WORK by the companion folder's program form:
  // one that reads back as another folder would run that folder's script.
  // Where cmd.exe runs the file, a folder it could misread goes by its short
  // name.
  bool namable = CallLineNamesExactly(companions.HostDir);
  if (CleanupRunByCmd() && CmdCouldMisread(companions.ProgramDir)) {
    std::string shortDir;
    namable = ShortFolderOf(companions.HostDir, shortDir) && !CmdCouldMisread(shortDir);
    if (namable) log.WorkPath = shortDir + companions.WorkPath.substr(companions.ProgramDir.size());
  }
  if (!namable) {
    WriteLine("Kein Logfile : " + companions.ProgramDir +
              " ist in CALL-Zeilen nicht eindeutig zu schreiben");
    log.Enabled = false;
    log.Refused = true;
    return;
  }
  log.HostPath = HostPathIn(companions.HostDir, kCleanupFileName);
  int error = 0;
  bool created = false;
  std::unique_ptr<ByteFile> file;
  if (append) file = OpenCommandFile(log.HostPath, CommandFileOpen::Append, error);
  if (!file) {
    file = OpenCommandFile(log.HostPath, CommandFileOpen::Overwrite, error);
    created = true;
  }
  if (!file) {
    WriteLine("Error Open (" + std::to_string(error) + "): " + log.ShownPath);
    log.Enabled = false;
    return;
  }

  // New lines overwrite an end-of-file mark an editor may have left.
  int64_t end = file->Size();
  if (end > 0) {
    uint8_t last = 0;
    file->Seek(end - 1);
    if (file->Read(&last, 1) == 1 && last == kEndOfFileMark) --end;
  }
  // A CALL line without its end was cut short by a run that could not
  // finish it: completed, its cut name might be another file's. It goes,
  // with its comment; so does a comment left without its CALL line.
  const int64_t cutTo = created ? -1 : CutBackTo(*file, end);
  file->TakeError();
  log.File = std::move(file);
  log.End = end;
  if (cutTo >= 0) {
    if (const int error = log.File->Truncate(cutTo)) {
      log.Failed = true;
      WriteLine("Error Write (IO : " + std::to_string(error) + "): " + log.ShownPath);
      return;
    }
    log.End = cutTo;
    log.File->TakeError();
  }
  // A last line without its line end would take the first CALL into it.
  const bool needsLineEnd = !created && log.End > 0 && !EndsWithLineEnd(*log.File, log.End);
  log.File->TakeError();
  if (created) WriteLines(log, kHeader);
  else if (needsLineEnd) WriteLines(log, kLineEnd);
}

void WriteCleanupLine(CleanupLog& log, int reason, const std::string& dir, const DirEntry& entry) {
  if (!log.Enabled) return;
  if (!log.File || log.Failed || log.Closed) return;
  std::string folder = dir, name = entry.Name;
  // A name cmd.exe could misread (a wildcard, another code page, a second
  // expansion) goes by its short name, or not at all: every CALL line is
  // plain ASCII and names the suspect alone.
  if (CleanupRunByCmd() && (CmdCouldMisread(folder) || CmdCouldMisread(name))) {
    if (!ShortPlaceOf(entry, folder, name) || CmdCouldMisread(folder) || CmdCouldMisread(name)) {
      WriteLine(dir + entry.Name + "   Nicht im Logfile (kein 8.3-Name)");
      ++log.LeftOut;
      return;
    }
  }
  std::string start, below, hostName;
  const bool exact = ExactPlaceOf(entry, start, below, hostName);
  const std::string lines =
      CleanupLinePair(log.WorkPath, reason, folder, name, exact, start, below, hostName);
  // Comment and CALL line go in one write, and are cut back as one.
  if (WriteLines(log, lines)) ++log.SuspectCount;
}

void CloseCleanupFile(CleanupLog& log) { log.Closed = true; }

bool CleanupFileComplete(const CleanupLog& log) { return log.File != nullptr && !log.Failed; }

}  // namespace dv
