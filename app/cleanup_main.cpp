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

// The switches dalvoren starts a COMSPEC with in front of /C: no AutoRun,
// no delayed expansion. This interpreter has neither, so they change nothing.
bool IsInterpreterSwitch(const std::string& word) {
  std::string upper = word;
  for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return upper == "/D" || upper == "/V:OFF";
}

}  // namespace

int main(int argc, char** argv) {
  dv::StartPlatformWithoutKeyboard();
  if (argc == 2) AnswerHostWord(argv[1]);
  int at = 1;
  while (at < argc && IsInterpreterSwitch(argv[at])) ++at;
  const std::string option = at < argc ? argv[at] : "";
  if (argc < at + 2 || (option != "/C" && option != "/c")) {
    dv::WriteLine(kUsage);
    dv::EndProcess(2);
  }
  // As a command interpreter takes it: the rest of the line is the file.
  std::string file = argv[at + 1];
  for (int i = at + 2; i < argc; ++i) file += std::string(" ") + argv[i];
  dv::EndProcess(dv::RunCleanupCommands(file));
}
