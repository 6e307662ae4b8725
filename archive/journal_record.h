#pragma once
// One line of a run's journal, as JSON: the record of one file, or the
// closing summary. Host paths are bytes; in the text they are UTF-8, a byte
// that is not UTF-8 written as the lone surrogate U+DC00 + byte
// ("\udc80" to "\udcff", as Python's surrogateescape spells it), so that
// every name comes back byte for byte.
#include <cstdint>
#include <string>
#include <vector>

#include "formats/member_rules.h"
#include "support/platform.h"

namespace dv {

struct JournalRecord {
  std::string Path;          // absolute host path, bytes
  FileId Id;
  std::string Format;        // "ZIP", ...; empty when no scanner read it
  bool Sfx = false;          // behind a program
  int64_t OldNs = 0;         // last write before the run
  bool HasNew = false;       // a new last write was set
  int64_t NewNs = 0;
  std::string Member;        // the deciding member, 850; empty: none
  std::string MemberDate;    // as the report shows it; empty: none
  bool Changed = false;
  int Reason = 0;            // the suspect reason 1 to 4; 0: none
  std::string ErrorOp;       // "open" or "redate"; empty: no error
  int Errno = 0;
};

struct JournalSummary {
  std::vector<std::string> CommandLine;  // host words
  std::string TimeZone;
  bool HasWindow = false;
  DateWindow Window;
  uint64_t Files = 0, Archives = 0, Changed = 0, Suspects = 0, Errors = 0;
};

// The part of a record's line its scan decides (`path` to `member_date`,
// but for `new_ns` and `new`): made ahead, on the thread that scanned the
// file, so that the walk's thread only adds the outcome.
struct JournalLineStart {
  std::string Text;
  size_t NewNsAt = 0, NewAt = 0;  // where `new_ns` and `new` go in it
  // The whole line for the outcome the scan leads one to expect, made ahead
  // too (ExpectJournalOutcome), and that outcome.
  std::string Line;
  bool LineChanged = false, LineHasNew = false;
  int64_t LineNewNs = 0;
  int LineReason = 0;
};
// Any thread. The outcome fields of `record` are not read.
void StartJournalLine(const JournalRecord& record, JournalLineStart& start);
// The whole line into `line` (its old text dropped), '\n' included: the
// start and `record`'s `new_ns`, `new`, `changed`, `reason` and `error`.
void FinishJournalLine(const JournalLineStart& start, const JournalRecord& record, std::string& line);
// Makes the start's whole line for `record`'s outcome as it stands (an
// error is never expected).
void ExpectJournalOutcome(const JournalRecord& record, JournalLineStart& start);
// The line of `record`: the one made ahead when its outcome is the one
// expected, else the line made in `scratch`.
const std::string& JournalLineOf(const JournalLineStart& start, const JournalRecord& record, std::string& scratch);

// The line of a record or of the summary, '\n' included.
std::string JournalLine(const JournalRecord& record);
std::string SummaryLine(const JournalSummary& summary);
// A time as RFC 3339 text in UTC, with the fraction when there is one.
std::string Rfc3339(int64_t ns);
void AppendRfc3339(int64_t ns, std::string& into);

// What one line of a journal is.
enum class LineKind { Record, Summary, Refused };
// Reads one line (without its '\n'). A refused line gets `why`, German
// text for the console (850).
LineKind ReadJournalLine(const std::string& line, JournalRecord& record, std::string& why);

}  // namespace dv
