#include "app/command_line.h"

#include "app/settings.h"
#include "archive/companion_files.h"
#include "support/platform.h"
#include "support/text.h"

namespace dv {

namespace {

constexpr uint8_t kSearchMask = 0x37;
constexpr int kRefusedExitCode = 2;  // a command line the program will not run

// Looked for in this order; the order decides that /LA beats /LO inside
// one word.
enum class Option { Subdirs, Ask, Demo, Verbose, LogOverwrite, LogAppend, Execute };
struct OptionText {
  const char* Text;
  Option What;
};
constexpr OptionText kOptions[] = {
    {"/S", Option::Subdirs},       {"/A", Option::Ask},          {"/D", Option::Demo},
    {"/V", Option::Verbose},       {"/LO", Option::LogOverwrite}, {"/LA", Option::LogAppend},
    {"/X", Option::Execute},
};

void Apply(Option what, Settings& config) {
  switch (what) {
    case Option::Subdirs: config.RecurseSubdirs = true; break;
    case Option::Ask: config.AskBeforeChange = true; break;
    case Option::Demo: config.DemoMode = true; break;
    case Option::Verbose: config.Verbose = true; break;
    case Option::LogOverwrite:
      config.LogEnabled = true;
      config.LogAppend = false;
      break;
    case Option::LogAppend:
      config.LogEnabled = true;
      config.LogAppend = true;
      break;
    case Option::Execute: config.ExecuteCleanup = true; break;
  }
}

// Takes the options out of one upper-cased word; what remains is a path.
// Only the first occurrence of each option counts, wherever it stands.
std::string TakeOptions(std::string word, Settings& config) {
  for (const OptionText& option : kOptions) {
    const size_t at = word.find(option.Text);
    if (at == std::string::npos) continue;
    Apply(option.What, config);
    word.erase(at, std::char_traits<char>::length(option.Text));
    word = TrimBlanks(word);
  }
  return word;
}

// The words a Linux user brings along: "--help" and "-h" show the usage,
// "--version" the version, and any other word beginning with "--" is refused
// before anything is walked, so that it never becomes a start path. "--"
// alone ends them; the words behind it are read as the program always read
// its words. Hands back the words that remain.
std::vector<std::string> TakeHostWords(const std::vector<std::string>& words) {
  std::vector<std::string> rest;
  bool ended = false;
  for (const std::string& word : words) {
    if (!ended && word == "--") {
      ended = true;
      continue;
    }
    if (!ended && (word == "--help" || word == "-h")) ShowUsage();
    if (!ended && word == "--version") {
      WriteLine("dalvoren " DALVOREN_VERSION);
      EndProcess(0);
    }
    if (!ended && word.compare(0, 2, "--") == 0) {
      WriteLine("Unbekannte Option : " + word);
      ShowUsage(kRefusedExitCode);
    }
    rest.push_back(word);
  }
  return rest;
}

const char* const kUsageLines[] = {
    " Dalvoren [StartDir][\\FileSpec]    [/S] [/A] [/D] [/V] [/X]",
    "",
    "                   /Subdirectories",
    "                   /Abfrage(YesNoEsc)",
    "                   /DemoModus, nix \x84ndern",
    "                   /Verbose ...Alles ausgeben",
    "                   /LO LogfileOverwrite (Siehe Doku)",
    "                   /LA LogFileAppend    ( \"      \" )",
    "                   /X eXecute           ( \"      \")",
    "Dalvoren setzt das Datum eines Archives auf die neueste Datei im Archiv.",
    "Archivformate z.Z.: ZIP,ARJ,RAR,LZH, sowie SFX, (soweit mir bekannt :-()",
    "",
};

}  // namespace

Settings ParseCommandLine() {
  Settings config;
  config.Window.Upper = CurrentDateTime();

  const std::vector<std::string> words = TakeHostWords(Arguments());
  for (const std::string& word : words) {
    // Held whole: a path cut short would name another folder.
    std::string rest = TakeOptions(UpperCaseUmlaut(word), config);
    if (!rest.empty()) config.StartDir = rest;  // a later path wins
  }
  if (words.empty() || config.StartDir.empty()) ShowUsage();

  if (config.ExecuteCleanup && !config.LogEnabled) {
    WriteLine("Execute nur mit Logfile zusammen");
    config.ExecuteCleanup = false;
  }
  SplitStartPath(config);
  return config;
}

void SplitStartPath(Settings& config) {
  std::string& start = config.StartDir;

  // "X:" alone means the current directory of that drive.
  if (!start.empty() && start.back() == ':') {
    const int drive = static_cast<unsigned char>(start.front()) - 'A' + 1;
    start = CurrentDirOfDrive(drive);
  }

  // A directory named without a trailing '\' is searched as a whole; with
  // a wildcard the first entry found decides.
  if (!start.empty() && start.back() != '\\') {
    DirSearch search;
    DirEntry entry;
    if (search.First(start, kSearchMask, entry) == 0 && (entry.Attr & kAttrDirectory) != 0)
      start += '\\';
    search.End();
  }

  const size_t dirEnd = start.find_last_of(":\\");
  const size_t nameBegin = dirEnd == std::string::npos ? 0 : dirEnd + 1;
  const size_t dot = start.rfind('.');
  const size_t extBegin = (dot == std::string::npos || dot < nameBegin) ? start.size() : dot;

  std::string name = start.substr(nameBegin, extBegin - nameBegin);
  std::string extension = start.substr(extBegin);
  start.erase(nameBegin);
  if (name.empty()) name = "*";
  if (extension.empty()) extension = ".*";
  config.FileSpec = name + extension;  // not cut: the pattern must match the name asked for
}

void ShowUsage(int exitCode) {
  for (const char* line : kUsageLines) WriteLine(line);
  // DALVOREN_HOME moves the companion files: the text names where they are.
  const std::string place =
      GetHostEnv("DALVOREN_HOME").empty() ? ProgramPath() : ProgramFormOf(CompanionHostDir());
  WriteLine("Wenn im Verzeichnis von " + place + " eine Datei DALVOREN.DAT");
  WriteLine("mit einzelnen Dateinamen existiert, werden diese Dateien im Archiv");
  WriteLine("ignoriert");
  WriteLine("Aufbau z.B.:");
  WriteLine("File_id.diz");
  WriteLine("files.bbs");
  WriteLine("Readme.com");
  EndProcess(exitCode);
}

}  // namespace dv
