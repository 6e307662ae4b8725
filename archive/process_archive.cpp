#include "archive/process_archive.h"

#include <string>

#include "app/prompt.h"
#include "app/settings.h"
#include "archive/archive_scan.h"
#include "archive/cleanup_file.h"
#include "formats/arj_scanner.h"
#include "formats/lzh_scanner.h"
#include "formats/rar_scanner.h"
#include "formats/sfx_detection.h"
#include "formats/zip_scanner.h"
#include "support/packed_date.h"
#include "support/text.h"

namespace dv {

namespace {

// A zero-length file counts as a broken archive when its extension occurs
// anywhere in this text; a substring test, so ".Z" and "." count too.
const char kArchiveExtensions[] = ".ZIP.ARJ.LZH.RAR.COM.EXE";

enum SuspectReason { kReasonEmptyFile = 1, kReasonNoFiles = 2, kReasonOnlyDirs = 3,
                     kReasonFormatError = 4 };

// From the last '.' of the final component on, the dot included; empty
// when that component has none.
std::string ExtensionOf(const std::string& path) {
  const size_t componentStart = path.find_last_of("\\:");
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos) return std::string();
  if (componentStart != std::string::npos && dot < componentStart) return std::string();
  return path.substr(dot);
}

// Picks the scanner by the first bytes DetectSfx left in ReadBuffer and runs
// it. A first byte of a known signature whose next bytes do not match ends
// the choice: neither the LZH test nor the ARJ search is tried for it.
PackedDateTime RunScanner(ByteFile& archive, int64_t fileSize, std::string& formatTag) {
  const uint8_t* b = ReadBuffer;
  if (b[0] == 'P') {
    if (b[1] != 'K') return 0;
    formatTag = "ZIP";
    return ScanZip(archive, Scan.StartOffset, fileSize);
  }
  if (b[0] == 0x60) {
    if (b[1] != 0xEA) return 0;
    formatTag = "ARJ";
    return ScanArj(archive, Scan.StartOffset, fileSize);
  }
  if (b[0] == 'R') {
    if (b[1] != 'a' || b[2] != 'r') return 0;
    formatTag = "RAR";
    return ScanRar(archive, Scan.StartOffset, fileSize);
  }
  if (b[2] == '-') {
    if (b[3] != 'l' || b[4] != 'h') return 0;
    formatTag = "LZH";
    return ScanLzh(archive, Scan.StartOffset, fileSize);
  }
  if (!FindArjHeader(archive, Scan.StartOffset)) return 0;
  formatTag = "ARJ";
  return ScanArj(archive, Scan.StartOffset, fileSize);
}

void PrintReport(const std::string& formatTag, const std::string& fullPath,
                 const DirEntry& entry) {
  // One buffer for the three lines: this runs for every archive re-dated.
  std::string line;
  line.reserve(96 + fullPath.size());
  line.append(formatTag).append(": ");
  AppendUpperCaseUmlaut(fullPath, line);
  WriteLine(line);
  line.assign(" von  ");
  AppendDateTime(entry.Time, line);
  WriteLine(line);
  line.assign(" nach ");
  AppendDateTime(Scan.NewestDate, line);
  line.append("                  Grund : ");
  AppendUpperCaseUmlaut(Scan.NewestName, line);
  WriteLine(line);
}

// Sets the last-write date through the descriptor the file was scanned
// through, so the file re-dated is the file scanned; no attribute is touched
// for it. A failure is reported: the file keeps its date.
void Redate(ByteFile& archive, const std::string& fullPath, PackedDateTime when) {
  const int error = archive.SetLastWrite(when);
  if (error != 0) WriteLine(fullPath + "   Error Redate (IO : " + std::to_string(error) + ")");
}

void ClassifySuspect(const std::string& dir, const DirEntry& entry) {
  if (Scan.FormatError)
    WriteCleanupLine(kReasonFormatError, dir, entry.Name);
  else if (Scan.FileCount != 0)
    return;
  else if (Scan.DirCount == 0)
    WriteCleanupLine(kReasonNoFiles, dir, entry.Name);
  else
    WriteCleanupLine(kReasonOnlyDirs, dir, entry.Name);
}

}  // namespace

void ProcessArchive(const std::string& dir, const DirEntry& entry) {
  ResetScan();
  std::string formatTag;
  // Held whole for the texts; the file itself is reached through the folder
  // its entry was listed in, so a deep tree or an odd name cannot point
  // elsewhere.
  const std::string fullPath = dir + entry.Name;

  if (entry.Size == 0) {
    const std::string extension = UpperCaseUmlaut(ExtensionOf(fullPath));
    if (!extension.empty() && std::string(kArchiveExtensions).find(extension) != std::string::npos)
      WriteCleanupLine(kReasonEmptyFile, dir, entry.Name);
    return;
  }

  int error = 0;
  std::unique_ptr<ByteFile> archive = OpenListedFile(entry, error);
  if (!archive) {
    WriteLine(fullPath + "   Error Open (IO : " + std::to_string(error) + ")");
    return;
  }
  if (!DetectSfx(*archive, Scan.StartOffset)) {
    archive->Close();
    return;
  }
  if (Config.Verbose) {
    WriteLine("-------------------");
    WriteLine("File : " + UpperCaseUmlaut(fullPath));
  }
  // The opened file's own size: the listing's may be out of date. The file
  // stays open through the report and the question, to be re-dated through
  // this very descriptor.
  Scan.NewestDate = RunScanner(*archive, archive->Size(), formatTag);

  if (Scan.NewestDate > 0 && Scan.NewestDate != entry.Time) {
    if (Scan.SelfExtracting) formatTag += "-EXE";
    PrintReport(formatTag, fullPath, entry);
    if (Config.AskBeforeChange) {
      const char answer = AskYesNoEsc("\x8E" "ndern ?");
      if (answer == kAnswerEsc) EndProcess(0);
      if (answer == kAnswerNo) Scan.NewestDate = 0;
      WriteLine();
    }
    if (!Config.DemoMode && Scan.NewestDate != 0) Redate(*archive, fullPath, Scan.NewestDate);
  }
  archive->Close();
  archive.reset();

  // formatTag already carries "-EXE" for a reported self-extractor; only
  // whether a scanner ran matters here.
  if (!formatTag.empty()) ClassifySuspect(dir, entry);
}

}  // namespace dv
