// dalvoren-cmd: the clean-up interpreter, started as any COMSPEC program is:
// dalvoren-cmd /C FILE.
#include <string>

#include "archive/cleanup_interpreter.h"
#include "support/platform.h"

int main(int argc, char** argv) {
  dv::StartPlatformWithoutKeyboard();
  const std::string option = argc > 1 ? argv[1] : "";
  if (argc < 3 || (option != "/C" && option != "/c")) {
    dv::WriteLine("Aufruf : dalvoren-cmd /C ZIP_CLN.CMD");
    dv::EndProcess(2);
  }
  // As a command interpreter takes it: the rest of the line is the file.
  std::string file = argv[2];
  for (int i = 3; i < argc; ++i) file += std::string(" ") + argv[i];
  dv::EndProcess(dv::RunCleanupCommands(file));
}
