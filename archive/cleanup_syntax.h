#pragma once
#include <string>
#include <vector>

namespace dv {

// How a field (ZIP_WORK's path, a folder, a name) travels through a CALL line
// of the clean-up file, so that a command interpreter splits the line into
// exactly those fields and adds nothing.

// The field as the line holds it. One that holds a separator of the
// interpreter (blank, tab, ',', ';', '=') or a '"' goes in double quotes,
// where only '%' is special; any other keeps its escapes ('^' before & | < > ^,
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

}  // namespace dv
