#pragma once
#include <string>

namespace dv {

constexpr char kAnswerYes = 'Y';
constexpr char kAnswerNo = 'N';
constexpr char kAnswerEsc = 27;

// Asks a yes/no question at the terminal; returns 'Y', 'N' or Esc.
char AskYesNoEsc(const std::string& question);

}  // namespace dv
