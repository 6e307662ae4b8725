#include "archive/cleanup_file.h"

#include <algorithm>
#include <string>

#include "archive/cleanup_syntax.h"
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

// Whether the bytes from `start` to `end` begin a CALL command.
bool IsCallLine(ByteFile& file, int64_t start, int64_t end) {
  uint8_t text[16] = {};
  const int32_t count = static_cast<int32_t>(std::min<int64_t>(sizeof text, end - start));
  file.Seek(start);
  if (file.Read(text, count) != count) return false;
  int32_t i = 0;
  while (i < count && (text[i] == ' ' || text[i] == '\t' || text[i] == '@')) ++i;
  static const char kCall[] = "CALL";
  for (int k = 0; k < 4; ++k, ++i)
    if (i >= count || (text[i] & ~0x20) != kCall[k]) return false;
  return i == count || text[i] == ' ' || text[i] == '\t' || text[i] == ',' || text[i] == ';' || text[i] == '=';
}

}  // namespace

void OpenCleanupFile(CleanupLog& log, const CompanionFiles& companions, bool append) {
  log.File.reset();  // an earlier opening's lock goes first
  log.Failed = false;
  log.Closed = false;
  log.End = 0;
  log.ShownPath = companions.CleanupPath;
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
  // A last line without its line end would take the first CALL into it.
  bool needsLineEnd = !created && end > 0 && !EndsWithLineEnd(*file, end);
  // A CALL line without its end was cut short by a run that could not
  // finish it: completed, its cut name might be another file's. It goes.
  int64_t cutTo = -1;
  if (needsLineEnd) {
    const int64_t start = LastLineStart(*file, end);
    if (start < end && IsCallLine(*file, start, end)) cutTo = start;
  }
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
    needsLineEnd = cutTo > 0 && !EndsWithLineEnd(*log.File, cutTo);
    log.File->TakeError();
  }
  if (created) WriteLines(log, kHeader);
  else if (needsLineEnd) WriteLines(log, kLineEnd);
}

void WriteCleanupLine(CleanupLog& log, int reason, const std::string& dir, const std::string& name) {
  if (!log.Enabled) return;
  if (!log.File || log.Failed || log.Closed) return;
  const std::string line = "CALL " + QuoteCleanupField(log.WorkPath) + " " +
                           std::to_string(reason) + " " + QuoteCleanupField(dir) + " " +
                           QuoteCleanupField(name) + kLineEnd;
  if (WriteLines(log, line)) ++log.SuspectCount;
}

void CloseCleanupFile(CleanupLog& log) { log.Closed = true; }

bool CleanupFileComplete(const CleanupLog& log) { return log.File != nullptr && !log.Failed; }

}  // namespace dv
