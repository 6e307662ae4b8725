#pragma once
#include <string>
#include <vector>

namespace dv {

// How a field (ZIP_WORK's path, a folder, a name) travels through a CALL line
// of the clean-up file, so that a command interpreter splits the line into
// exactly those fields and adds nothing.

// The field as the line holds it. One that holds a separator of the
// interpreter (blank, tab, ',', ';', '=') or a '"' goes in double quotes,
// where only '%' is special, and the backslashes in front of its closing
// quote are doubled (a '\"' would be a quote to a program's argument
// reading); any other keeps its escapes ('^' before & | < > ^,
// '%' doubled), so ordinary names stay as they are. An empty field is "".
// A control character, and inside quotes a '"', cannot be passed at all and
// is written as '?', the placeholder that name lookups already know.
std::string QuoteCleanupField(const std::string& field);

// Splits the text behind "CALL " back into its fields. False, with the
// reason in program text, when the text holds what no writer of the file
// writes: a single '%', an unescaped & | < or >, a '^' at the end, an open
// quote.
bool SplitCleanupFields(const std::string& text, std::vector<std::string>& fields,
                        std::string& problem);

// The comment in front of every CALL line that carries the suspect's exact
// place, which the CALL line's 850 text cannot: "REM @ ", then the start
// folder as the run opened it, the folders below it and the name, host text
// separated by one blank. Every byte outside printable ASCII, the blank and
// % " ^ & | < > are written %XX, so that no interpreter reads anything into
// the comment; an empty field is ".", a field that is "." itself "%2E".
std::string ExactPlaceComment(const std::string& start, const std::string& below,
                              const std::string& name);
// The bytes the program writes for one suspect: the comment with the exact
// place (when `start`, `below` and `hostName` are known: `exact`) and the
// CALL line with ZIP_WORK's path, the reason and the folder and name as 850
// text, each ended by CR LF.
std::string CleanupLinePair(const std::string& workPath, int reason, const std::string& dir,
                            const std::string& name, bool exact, const std::string& start,
                            const std::string& below, const std::string& hostName);
// Whether a line, blanks and '@' in front taken away, begins as that comment.
bool IsExactPlaceComment(const std::string& line);
// The three fields of such a comment; false when it is not as written.
bool ReadExactPlaceComment(const std::string& line, std::string& start, std::string& below,
                           std::string& name);

}  // namespace dv
