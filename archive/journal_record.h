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
