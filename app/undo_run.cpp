#include "app/undo_run.h"

#include <memory>
#include <string>
#include <utility>

#include "archive/journal_lines.h"
#include "archive/journal_record.h"
#include "support/platform.h"
#include "support/text.h"

namespace dv {

namespace {

constexpr int64_t kNsPerSecond = 1000000000;
const char kAlreadyOld[] = "hat schon das alte Datum";

// A time as the report shows it: local, to the second.
std::string Shown(int64_t ns) {
  const int64_t seconds = ns >= 0 ? ns / kNsPerSecond : -((-ns + kNsPerSecond - 1) / kNsPerSecond);
  return FormatDateTime(PackedFromUnixTime(seconds));
}

struct UndoCounts {
  uint64_t SetBack = 0, AlreadyOld = 0, LeftAlone = 0, Refused = 0, Errors = 0;
};

// Why a file is not set back, or nullptr when it may be.
const char* WhyLeftAlone(const JournalRecord& r, const FileStamp& found) {
  if (!found.Regular) return "keine Datei";
  if (found.Id != r.Id) return "eine andere Datei";
  if (found.WriteNs == r.OldNs) return kAlreadyOld;
  if (found.WriteNs != r.NewNs) return "seither neu datiert";
  return nullptr;
}

void SetBack(const JournalRecord& r, Journal* journal, UndoCounts& counts) {
  const std::string shownPath = ProgramFormOf(r.Path);
  // The undo's own record: the time it found, and the one it set.
  JournalRecord done;
  done.Path = r.Path;
  done.Id = r.Id;
  done.OldNs = r.NewNs;
  const char* why = nullptr;
  bool unjournalled = false, announced = false, opened = false;
  bool set = false;
  const int error = SetLastWriteIf(r.Path, r.OldNs, [&](const FileStamp& found) {
    opened = true;
    done.Id = found.Id;
    done.OldNs = found.WriteNs;
    why = WhyLeftAlone(r, found);
    if (why != nullptr) return false;
    if (journal) {
      JournalRecord change = done;
      change.Changed = true;
      change.HasNew = true;
      change.NewNs = r.OldNs;
      // A change that cannot be journalled is not made.
      if (!journal->BeforeChange(change)) {
        unjournalled = true;
        return false;
      }
      announced = true;
    }
    return true;
  }, set);

  if (set) {
    WriteLine(shownPath + "   zur\x81" "ckgesetzt auf " + Shown(r.OldNs));
    ++counts.SetBack;
    return;
  }
  if (unjournalled) {
    ++counts.Errors;
    return;
  }
  if (why == nullptr && error != 0) {
    if (IsLinkRefusal(error))
      why = "ein Link";
    else if (IsMissing(error))
      why = "fehlt";
  }
  if (why != nullptr) {
    WriteLine(shownPath + "   belassen : " + why);
    if (why == kAlreadyOld)
      ++counts.AlreadyOld;
    else
      ++counts.LeftAlone;
  } else if (error != 0) {
    // Not to be opened at all, or opened but its time could not be set.
    WriteLine(shownPath + (opened ? "   Error Redate (IO : " : "   Error Open (IO : ") + std::to_string(error) + ")");
    done.ErrorOp = opened ? "redate" : "open";
    done.Errno = error;
    ++counts.Errors;
  }
  if (!journal) return;
  if (announced) journal->WithdrawChange();
  journal->Add(done);
}

// The line number and why of a line that is refused, in the program's words.
void Refuse(const JournalLineText& line, const std::string& why, UndoCounts& counts) {
  WriteLine("Journal Zeile " + std::to_string(line.Number) + " : " + why);
  ++counts.Refused;
}

// The space a killed run had reserved behind its last line: zeros up to
// the end of the file. Not a line of the journal.
bool IsReserveLeft(const JournalLineText& line) {
  return line.Unended && !line.TooLong && line.Text.find_first_not_of('\0') == std::string::npos;
}

// Why a line is refused before it is read as JSON; empty when it is not.
std::string RefusalOf(const JournalLineText& line) {
  if (line.TooLong) return "l\x84nger als 1 MiB";
  if (line.Unended) return "abgeschnitten (kein Zeilenende)";
  return std::string();
}

}  // namespace

int UndoRun(const Settings& config, Journal* journal) {
  int error = 0;
  std::unique_ptr<ByteFile> file = OpenByteFile(config.UndoPath, OpenMode::Read, error);
  if (!file) {
    WriteLine("Error Open (" + std::to_string(error) + "): " + config.UndoShown);
    return 1;
  }
  UndoCounts counts;
  // First every line in order, so that a refused one is named where it
  // stands; then the changes from the last one back.
  uint64_t lines = 0, changes = 0;
  SkippedLines skipped;
  {
    JournalLines forward(*file);
    JournalLineText line;
    JournalRecord record;
    std::string why;
    while (forward.Next(line)) {
      lines = line.Number;
      if (line.TooLong) skipped.emplace_back(line.Start, line.End);
      if (IsReserveLeft(line)) continue;
      why = RefusalOf(line);
      if (why.empty() && ReadJournalLine(line.Text, record, why) == LineKind::Record) {
        if (record.Changed) ++changes;
        continue;
      }
      if (!why.empty()) Refuse(line, why, counts);
    }
    if (forward.Error() != 0) {
      WriteLine("Error Read (IO : " + std::to_string(forward.Error()) + "): " + config.UndoShown);
      return 1;
    }
  }
  if (changes > 0) {
    JournalLines backward(*file, lines, std::move(skipped));
    JournalLineText line;
    JournalRecord record;
    std::string why;
    while (backward.Next(line)) {
      // A line refused above stays refused; only its first reading is told.
      if (!RefusalOf(line).empty() || ReadJournalLine(line.Text, record, why) != LineKind::Record) continue;
      if (!record.Changed) continue;
      if (journal && journal->Broken()) break;  // no change without its line
      SetBack(record, journal, counts);
    }
    if (backward.Error() != 0) {
      WriteLine("Error Read (IO : " + std::to_string(backward.Error()) + "): " + config.UndoShown);
      ++counts.Errors;
    }
  }
  file->Close();
  WriteLine("Zur\x81" "ckgesetzt : " + std::to_string(counts.SetBack) + ", schon alt : " +
            std::to_string(counts.AlreadyOld) + ", belassen : " + std::to_string(counts.LeftAlone) +
            ", Fehler : " + std::to_string(counts.Errors) + ", Zeilen abgewiesen : " +
            std::to_string(counts.Refused));
  const bool broken = journal && journal->Broken();
  return counts.LeftAlone + counts.Errors + counts.Refused > 0 || broken ? 1 : 0;
}

}  // namespace dv
