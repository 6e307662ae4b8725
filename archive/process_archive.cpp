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
// The seconds of `when` in the run's zone: as the scan converted them, or
// converted here.
int64_t SecondsOf(const ScannedFile& scanned, PackedDateTime when) {
  return when == scanned.RedateFor ? scanned.RedateSeconds : UnixFromPacked(when);
}

bool Redate(ByteFile& archive, const std::string& fullPath, PackedDateTime when, int64_t seconds, int& error) {
  error = archive.SetLastWrite(when, seconds);
  if (error != 0) WriteLine(fullPath + "   Error Redate (IO : " + std::to_string(error) + ")");
  return error == 0;
}

// The suspect reason of a file a scanner read, 0 for none.
int SuspectReasonOf(const ArchiveScan& scan) {
  if (scan.ZipBehindPrefix) return 0;
  if (scan.FormatError) return kReasonFormatError;
  if (scan.FileCount != 0) return 0;
  return scan.DirCount == 0 ? kReasonNoFiles : kReasonOnlyDirs;
}

// The journal's record of a file, as far as the listing tells it.
JournalRecord RecordOf(const DirEntry& entry) {
  JournalRecord record;
  record.Path = ResolvedHostPath(entry);
  return record;
}

// What the host tells of the file itself; where it could not tell it, what
// the listing saw.
void TakeStamp(JournalRecord& record, const FileStamp& stamp, const DirEntry& entry) {
  if (!stamp.Id.Known() && stamp.WriteNs == 0) {
    record.Id = entry.Id;
    record.OldNs = UnixFromPacked(entry.Time) * 1000000000;
    return;
  }
  record.Id = stamp.Id;
  record.OldNs = stamp.WriteNs;
}
void TakeListedStamp(JournalRecord& record, const DirEntry& entry) {
  FileStamp stamp;
  if (StampOfListed(entry, stamp) != 0) stamp = FileStamp();
  TakeStamp(record, stamp, entry);
}

}  // namespace

void GatheredLines::WriteLines(const std::string& line, size_t count) {
  if (overflowed_ || count == 0) return;
  bytes_ += line.size() + 2;
  if (bytes_ > limit_) {
    overflowed_ = true;
    lines_.clear();
    lines_.shrink_to_fit();
    return;
  }
  if (!lines_.empty() && lines_.back().first == line)
    lines_.back().second += count;
  else
    lines_.emplace_back(line, count);
}

void GatheredLines::Print() const {
  for (const auto& line : lines_) {
    if (line.second == 1)
      dv::WriteLine(line.first);
    else
      dv::WriteLines(line.first, line.second);
  }
}

void ScanListedFile(const MemberRules& rules, ScanBuffer& buffer, LineSink& out, const std::string& dir,
                    const DirEntry& entry, ScannedFile& scanned) {
  if (entry.Size == 0) return;
  if (!scanned.File) {
    scanned.File = OpenListedFile(entry, scanned.OpenError, scanned.WantStamp ? &scanned.Stamp : nullptr);
    if (!scanned.File) return;
  } else {
    // Scanned once already: the detection begins where the file stands.
    scanned.File->Seek(0);
    scanned.File->TakeError();
  }
  ByteFile& archive = *scanned.File;
  ScanContext ctx{buffer.Bytes, &out, rules, ArchiveScan{}};
  ctx.NamedAsComProgram = UpperCaseUmlaut(ExtensionOf(entry.Name)) == ".COM";
  scanned.Detected = DetectSfx(archive, ctx, ctx.Scan.StartOffset);
  if (scanned.Detected) {
    if (rules.Verbose) {
      out.WriteLine("-------------------");
      out.WriteLine("File : " + UpperCaseUmlaut(dir + entry.Name));
    }
    // The opened file's own size: the listing's may be out of date.
    ctx.Scan.NewestDate = RunScanner(ctx, archive, archive.Size(), scanned.FormatTag);
  }
  // The scan is done: its window serves this thread's next file.
  archive.DropWindow();
  scanned.Scan = std::move(ctx.Scan);
}

void CloseIfNotToBeRedated(const ArchiveRun& run, const DirEntry& entry, ScannedFile& scanned) {
  if (!scanned.File) return;
  const PackedDateTime found = scanned.Scan.NewestDate;
  if (scanned.Detected && !run.DemoMode && found > 0 && found != entry.Time) {
    // Converted here, off the apply step's thread.
    scanned.RedateFor = found;
    scanned.RedateSeconds = UnixFromPacked(found);
    return;
  }
  scanned.File->Close();
  scanned.File.reset();
  scanned.Closed = true;
}

void PrepareJournalRecord(const DirEntry& entry, ScannedFile& scanned) {
  if (scanned.Prepared || entry.Size == 0 || (!scanned.File && !scanned.Closed)) return;
  JournalRecord& record = scanned.Record;
  record = RecordOf(entry);
  // The journal's stamp comes from the very descriptor opened.
  TakeStamp(record, scanned.Stamp, entry);
  if (scanned.Detected) {
    const ArchiveScan& scan = scanned.Scan;
    record.Format = scanned.FormatTag;
    record.Sfx = scan.SelfExtracting && !record.Format.empty();
    if (!record.Format.empty()) record.Reason = SuspectReasonOf(scan);
    if (scan.NewestDate > 0) {
      record.Member = scan.NewestName;
      record.MemberDate = FormatDateTime(scan.NewestDate);
    }
  }
  StartJournalLine(record, scanned.LineStart);
  // The outcome the apply step is likely to find: a re-date to the date the
  // scan found when the file stays open for one, else no change.
  const PackedDateTime found = scanned.Scan.NewestDate;
  if (scanned.File && scanned.Detected && found > 0 && found != entry.Time) {
    record.Changed = true;
    record.HasNew = true;
    record.NewNs = SecondsOf(scanned, found) * 1000000000;
  }
  ExpectJournalOutcome(record, scanned.LineStart);
  record.Changed = false;
  record.HasNew = false;
  record.NewNs = 0;
  // In the line now; given back on this thread, which made them: the
  // counts need none of them.
  std::string().swap(record.Path);
  std::string().swap(record.Member);
  std::string().swap(record.MemberDate);
  scanned.Prepared = true;
}

ArchiveScan ApplyScan(ArchiveRun& run, const std::string& dir, const DirEntry& entry, ScannedFile& scanned) {
  if (run.Record && run.Record->Broken()) return ArchiveScan{};  // no change may follow
  // Held whole for the texts; the file itself is reached through the folder
  // its entry was listed in, so a deep tree or an odd name cannot point
  // elsewhere.
  const std::string fullPath = dir + entry.Name;
  if (scanned.Lines && scanned.Lines->Overflowed()) {
    // Too much to hold: scanned again here, through the same descriptor,
    // with the lines straight to the console. The scan depends on the file
    // alone, so it finds what it found before.
    ScannedFile again;
    again.File = std::move(scanned.File);
    again.WantStamp = scanned.WantStamp;
    again.Stamp = scanned.Stamp;
    ScanListedFile(run.Rules, *run.Buffer, ConsoleSink(), dir, entry, again);
    scanned = std::move(again);
  } else if (scanned.Lines) {
    scanned.Lines->Print();
  }
  if (entry.Size == 0) {
    JournalRecord record = run.Record ? RecordOf(entry) : JournalRecord();
    const std::string extension = UpperCaseUmlaut(ExtensionOf(fullPath));
    if (!extension.empty() && ArchiveExtensions().find(extension) != std::string::npos) {
      record.Reason = kReasonEmptyFile;
      if (run.Cleanup) WriteCleanupLine(*run.Cleanup, kReasonEmptyFile, dir, entry);
    }
    if (run.Record) {
      TakeListedStamp(record, entry);
      run.Record->Add(record);
    }
    return ArchiveScan{};
  }
  if (!scanned.File && !scanned.Closed) {
    WriteLine(fullPath + "   Error Open (IO : " + std::to_string(scanned.OpenError) + ")");
    run.Failed = true;
    if (run.Record) {
      JournalRecord record = RecordOf(entry);
      TakeListedStamp(record, entry);
      record.ErrorOp = "open";
      record.Errno = scanned.OpenError;
      run.Record->Add(record);
    }
    return ArchiveScan{};
  }
  // Made here when the scan did not run ahead (or ran again here).
  if (run.Record) PrepareJournalRecord(entry, scanned);
  JournalRecord& record = scanned.Record;
  ArchiveScan& scan = scanned.Scan;
  if (!scanned.Detected) {
    if (scanned.File) scanned.File->Close();
    scanned.File.reset();
    if (run.Record) run.Record->Add(record, scanned.LineStart);
    return std::move(scan);
  }
  std::string formatTag = scanned.FormatTag;
  const int reason = formatTag.empty() ? 0 : SuspectReasonOf(scan);
  // The file stayed open through the report and the question, to be
  // re-dated through this very descriptor.
  if (scan.NewestDate > 0 && scan.NewestDate != entry.Time) {
    if (scan.SelfExtracting) formatTag += "-EXE";
    PrintReport(scan, formatTag, fullPath, entry);
    if (run.AskBeforeChange && run.Ask) {
      const char answer = run.Ask->AskYesNoEsc("\x8E" "ndern ?");
      if (answer == kAnswerEsc) EndProcess(0);
      if (answer == kAnswerNo) scan.NewestDate = 0;
      WriteLine();
    }
    // A file the scan step closed is one no re-date could reach.
    if (!run.DemoMode && scan.NewestDate != 0 && scanned.File) {
      bool journalled = true;
      if (run.Record) {
        record.Changed = true;
        record.HasNew = true;
        record.NewNs = SecondsOf(scanned, scan.NewestDate) * 1000000000;
        // A change that cannot be journalled is not made.
        journalled = run.Record->BeforeChange(record, scanned.LineStart);
      }
      int error = 0;
      if (!journalled) {
        run.Failed = true;
      } else if (!Redate(*scanned.File, fullPath, scan.NewestDate, SecondsOf(scanned, scan.NewestDate), error)) {
        run.Failed = true;
        if (run.Record) {
          run.Record->WithdrawChange();  // the record below takes its place
          record.Changed = false;
          record.HasNew = false;
          record.ErrorOp = "redate";
          record.Errno = error;
        }
      }
    }
  }
  if (scanned.File) scanned.File->Close();
  scanned.File.reset();

  if (reason != 0 && run.Cleanup) WriteCleanupLine(*run.Cleanup, reason, dir, entry);
  if (run.Record && !record.Changed) run.Record->Add(record, scanned.LineStart);
  // A line the journal could not take ends the run before the next change.
  if (run.Record && run.Record->Broken() && run.JournalBroken) run.JournalBroken();
  return std::move(scan);
}

ArchiveScan ProcessArchive(ArchiveRun& run, const std::string& dir, const DirEntry& entry) {
  ScannedFile scanned;
  scanned.WantStamp = run.Record != nullptr;
  ScanListedFile(run.Rules, *run.Buffer, ConsoleSink(), dir, entry, scanned);
  return ApplyScan(run, dir, entry, scanned);
}

}  // namespace dv
