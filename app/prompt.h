#pragma once
#include <string>

#include "archive/question.h"

namespace dv {

// Asks a yes/no question at the terminal; returns 'Y', 'N' or Esc.
char AskYesNoEsc(const std::string& question);

// The same, for the handling of the files.
class TerminalQuestion : public Question {
 public:
  char AskYesNoEsc(const std::string& question) override { return dv::AskYesNoEsc(question); }
};

}  // namespace dv
