#include "archive/cleanup_file.h"

#include <string>

#include "support/platform.h"

namespace dv {

namespace {

constexpr uint8_t kEndOfFileMark = 0x1A;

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

void WriteText(ByteFile& file, const std::string& text) {
  file.Write(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()));
}

// Directory and name go unquoted into the CALL line, so whatever the command
// interpreter would read as a separator, pipe, redirection, escape or
// variable is escaped; ordinary names stay as they are. A control character
// (a Linux name may hold a line end) cannot be escaped at all: it is written
// as '?', so a name can never begin a line of its own.
std::string EscapeForInterpreter(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20) {
      out += '?';
      continue;
    }
    switch (c) {
      case '&':
      case '|':
      case '<':
      case '>':
      case '^':
        out += '^';
        out += c;
        break;
      case '%':
        out += "%%";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

void OpenCleanupFile(CleanupLog& log, const std::string& path, bool append) {
  const std::string host = HostPathOf(path);
  int error = 0;
  bool created = false;
  std::unique_ptr<ByteFile> file;
  if (append) file = OpenByteFile(host, OpenMode::ReadWrite, error);
  if (!file) {
    file = OpenByteFile(host, OpenMode::Create, error);
    created = true;
  }
  if (!file) {
    WriteLine("Error Open (" + std::to_string(error) + "): " + path);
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
  file->Seek(end);
  if (created) WriteText(*file, kHeader);
  file->TakeError();  // a failed write here shows no more than a failed CALL line would
  log.File = std::move(file);
}

void WriteCleanupLine(CleanupLog& log, int reason, const std::string& dir, const std::string& name) {
  if (!log.Enabled) return;
  ++log.SuspectCount;
  if (!log.File) return;
  const std::string line = "CALL " + log.WorkPath + " " + std::to_string(reason) + " " +
                           EscapeForInterpreter(dir) + " " + EscapeForInterpreter(name) + "\r\n";
  WriteText(*log.File, line);
  log.File->TakeError();
}

void CloseCleanupFile(CleanupLog& log) {
  if (!log.File) return;
  log.File->Close();
  log.File->TakeError();
  log.File.reset();
}

}  // namespace dv
