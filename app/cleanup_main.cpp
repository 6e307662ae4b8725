// dalvoren-cmd: the clean-up interpreter, started as any COMSPEC program is:
// dalvoren-cmd /C FILE.
#include <string>

#include "archive/cleanup_interpreter.h"
#include "support/platform.h"

namespace {

const char kUsage[] = "Aufruf : dalvoren-cmd /C ZIP_CLN.CMD";

// --help and --version answer as dalvoren's do, with exit status 0.
void AnswerHostWord(const std::string& word) {
  if (word == "--help" || word == "-h") {
    dv::WriteLine(kUsage);
    dv::WriteLine("F\x81hrt die CALL-Zeilen einer von dalvoren /LO oder /LA geschriebenen");
    dv::WriteLine("Datei aus; Exitcode : der des letzten fehlgeschlagenen Aufrufs, 1 f\x81r");
    dv::WriteLine("eine nicht ausgef\x81hrte Zeile, 2 wenn die Datei nicht lesbar ist, sonst 0");
    dv::WriteLine("Mehr : man dalvoren-cmd");
    dv::EndProcess(0);
  }
  if (word == "--version") {
    dv::WriteLine("dalvoren-cmd " DALVOREN_VERSION);
    dv::EndProcess(0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  dv::StartPlatformWithoutKeyboard();
  const std::string option = argc > 1 ? argv[1] : "";
  if (argc == 2) AnswerHostWord(option);
  if (argc < 3 || (option != "/C" && option != "/c")) {
    dv::WriteLine(kUsage);
    dv::EndProcess(2);
  }
  // As a command interpreter takes it: the rest of the line is the file.
  std::string file = argv[2];
  for (int i = 3; i < argc; ++i) file += std::string(" ") + argv[i];
  dv::EndProcess(dv::RunCleanupCommands(file));
}
