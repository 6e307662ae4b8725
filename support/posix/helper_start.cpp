// The start of a helper program: the clean-up interpreter leaves the
// terminal to the programs it runs.
#include <clocale>

#include "support/platform.h"
#include "support/posix/host.h"

namespace dv {

void StartPlatformWithoutKeyboard() {
  std::setlocale(LC_CTYPE, "");
  host::ChooseCharset();
  host::StartOutput();
}

}  // namespace dv
