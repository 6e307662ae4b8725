#pragma once
#include <string>

namespace dv {

constexpr char kAnswerYes = 'Y';
constexpr char kAnswerNo = 'N';
constexpr char kAnswerEsc = 27;

// A yes/no question to the user; the terminal in a run.
class Question {
 public:
  virtual ~Question() = default;
  // Returns kAnswerYes, kAnswerNo or kAnswerEsc.
  virtual char AskYesNoEsc(const std::string& question) = 0;
};

}  // namespace dv
