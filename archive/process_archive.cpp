#include "archive/process_archive.h"

#include <string>
#include <utility>

#include "formats/format_table.h"
#include "formats/line_sink.h"
#include "formats/prefix_search.h"
#include "formats/sfx_detection.h"
#include "support/packed_date.h"
#include "support/text.h"

namespace dv {

namespace {

// Self-extractors: programs that may carry an archive.
const char kProgramExtensions[] = ".COM.EXE";

// A zero-length file counts as a broken archive when its extension occurs
// anywhere in this text (the formats' extensions, then the programs'); a
// substring test, so ".Z" and "." count too.
const std::string& ArchiveExtensions() {
  static const std::string text = FormatExtensionList() + kProgramExtensions;
  return text;
}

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

// Picks the scanner by the bytes DetectSfx left in the buffer and runs it;
// without a signature, a format that can search for its start is looked
// for, and last an archive behind whatever prefix the file has.
PackedDateTime RunScanner(ScanContext& ctx, ByteFile& archive, int64_t fileSize, std::string& formatTag) {
  const ArchiveFormat* format = nullptr;
  // A program without a known start has no archive at 0, nor one a
  // locator would find from there.
  const Claim claim = ctx.Scan.StartUnknown ? Claim::Refused : ClaimBySignature(ctx.Buffer, ctx.Scan.BytesRead, format);
  if (claim == Claim::Matched) {
    formatTag = format->Tag;
    return format->Scan(archive, ctx, ctx.Scan.StartOffset, fileSize);
  }
  for (size_t i = 0; claim == Claim::None && i < kArchiveFormatCount; ++i) {
    format = &kArchiveFormats[i];
    if (format->Locate == nullptr || !format->Locate(archive, ctx, ctx.Scan.StartOffset)) continue;
    formatTag = format->Tag;
    return format->Scan(archive, ctx, ctx.Scan.StartOffset, fileSize);
  }
  if (!FindArchiveBehindPrefix(archive, ctx, fileSize, format)) return 0;
  formatTag = format->Tag;
  return format->Scan(archive, ctx, ctx.Scan.StartOffset, fileSize);
}

void PrintReport(const ArchiveScan& scan, const std::string& formatTag, const std::string& fullPath,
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
  AppendDateTime(scan.NewestDate, line);
  line.append("                  Grund : ");
  AppendUpperCaseUmlaut(scan.NewestName, line);
  WriteLine(line);
}

// Sets the last-write date through the descriptor the file was scanned
// through, so the file re-dated is the file scanned; no attribute is touched
// for it. A failure is reported: the file keeps its date (false).
bool Redate(ByteFile& archive, const std::string& fullPath, PackedDateTime when) {
  const int error = archive.SetLastWrite(when);
  if (error != 0) WriteLine(fullPath + "   Error Redate (IO : " + std::to_string(error) + ")");
  return error == 0;
}

void ClassifySuspect(CleanupLog& log, const ArchiveScan& scan, const std::string& dir, const DirEntry& entry) {
  if (scan.ZipBehindPrefix) return;
  if (scan.FormatError)
    WriteCleanupLine(log, kReasonFormatError, dir, entry);
  else if (scan.FileCount != 0)
    return;
  else if (scan.DirCount == 0)
    WriteCleanupLine(log, kReasonNoFiles, dir, entry);
  else
    WriteCleanupLine(log, kReasonOnlyDirs, dir, entry);
}

}  // namespace

ArchiveScan ProcessArchive(ArchiveRun& run, const std::string& dir, const DirEntry& entry) {
  std::string formatTag;
  // Held whole for the texts; the file itself is reached through the folder
  // its entry was listed in, so a deep tree or an odd name cannot point
  // elsewhere.
  const std::string fullPath = dir + entry.Name;

  if (entry.Size == 0) {
    const std::string extension = UpperCaseUmlaut(ExtensionOf(fullPath));
    if (run.Cleanup && !extension.empty() &&
        ArchiveExtensions().find(extension) != std::string::npos)
      WriteCleanupLine(*run.Cleanup, kReasonEmptyFile, dir, entry);
    return ArchiveScan{};
  }

  int error = 0;
  std::unique_ptr<ByteFile> archive = OpenListedFile(entry, error);
  if (!archive) {
    WriteLine(fullPath + "   Error Open (IO : " + std::to_string(error) + ")");
    run.Failed = true;
    return ArchiveScan{};
  }
  ScanContext ctx{run.Buffer->Bytes, &ConsoleSink(), run.Rules, ArchiveScan{}};
  ctx.NamedAsComProgram = UpperCaseUmlaut(ExtensionOf(entry.Name)) == ".COM";
  ArchiveScan& scan = ctx.Scan;
  if (!DetectSfx(*archive, ctx, scan.StartOffset)) {
    archive->Close();
    return std::move(ctx.Scan);
  }
  if (run.Rules.Verbose) {
    WriteLine("-------------------");
    WriteLine("File : " + UpperCaseUmlaut(fullPath));
  }
  // The opened file's own size: the listing's may be out of date. The file
  // stays open through the report and the question, to be re-dated through
  // this very descriptor.
  scan.NewestDate = RunScanner(ctx, *archive, archive->Size(), formatTag);

  if (scan.NewestDate > 0 && scan.NewestDate != entry.Time) {
    if (scan.SelfExtracting) formatTag += "-EXE";
    PrintReport(scan, formatTag, fullPath, entry);
    if (run.AskBeforeChange && run.Ask) {
      const char answer = run.Ask->AskYesNoEsc("\x8E" "ndern ?");
      if (answer == kAnswerEsc) EndProcess(0);
      if (answer == kAnswerNo) scan.NewestDate = 0;
      WriteLine();
    }
    if (!run.DemoMode && scan.NewestDate != 0 && !Redate(*archive, fullPath, scan.NewestDate))
      run.Failed = true;
  }
  archive->Close();
  archive.reset();

  // formatTag already carries "-EXE" for a reported self-extractor; only
  // whether a scanner ran matters here.
  if (!formatTag.empty() && run.Cleanup) ClassifySuspect(*run.Cleanup, scan, dir, entry);
  return std::move(ctx.Scan);
}

}  // namespace dv
