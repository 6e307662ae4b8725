#include "app/prompt.h"

#include "support/platform.h"

namespace dv {

char AskYesNoEsc(const std::string& question) {
  // Keys typed ahead, the one that made the walk ask among them, never
  // answer the question.
  while (KeyPressed()) ReadKey();

  Write(question + " Yes/No,ESC");
  FlushOutput();

  for (;;) {
    uint8_t key = ReadKey();
    if (key >= 'a' && key <= 'z') key = static_cast<uint8_t>(key - 'a' + 'A');
    if (key == 'J') key = kAnswerYes;
    // A key without a character arrives as 0 and then its scan code; the 0
    // falls through here and the scan code is tested like any character.
    if (key == kAnswerYes || key == kAnswerNo || key == kAnswerEsc) return static_cast<char>(key);
  }
}

}  // namespace dv
