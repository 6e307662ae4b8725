#include "app/command_line.h"

#include <algorithm>

#include "app/settings.h"
#include "archive/companion_files.h"
#include "formats/format_table.h"
#include "support/platform.h"
#include "support/text.h"
#include "support/wildcard.h"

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

// A word of the shell's is an option word when it holds options and nothing
// else: "/S", "/S/A/V", "/LO/X". Its options are taken as they would be
// from any word, so "/LA" still beats "/LO" inside one. Every other word is
// a path, "/srv" and "arc/S" included.
bool TakeOptionWord(const std::string& upper, Settings& config) {
  if (upper.empty()) return false;
  for (size_t at = 0; at < upper.size();) {
    const size_t end = std::min(upper.find('/', at + 1), upper.size());
    const std::string piece = upper.substr(at, end - at);
    bool known = false;
    for (const OptionText& option : kOptions) known = known || piece == option.Text;
    if (!known) return false;
    at = end;
  }
  TakeOptions(upper, config);
  return true;
}

// The start paths of the command line, as the host reads it.
std::vector<std::string> TakeStartPaths(const std::vector<std::string>& words, Settings& config) {
  std::vector<std::string> paths;
  if (ArgumentsAreShellWords()) {
    for (const std::string& word : words) {
      if (word.empty() || TakeOptionWord(UpperCaseUmlaut(word), config)) continue;
      // Kept as typed, so that the name typed is found before a sibling
      // that differs in case; '/' is the separator the split knows.
      std::string path = word;
      for (char& c : path) {
        if (c == '/') c = '\\';
      }
      paths.push_back(std::move(path));
    }
    return paths;
  }
  std::string last;
  for (const std::string& word : words) {
    // Held whole: a path cut short would name another folder.
    std::string rest = TakeOptions(UpperCaseUmlaut(word), config);
    if (!rest.empty()) last = rest;  // a later path wins
  }
  if (!last.empty()) paths.push_back(last);
  return paths;
}

bool IsDrive(const std::string& path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// "--journal=FILE", "--journal FILE", "--undo=FILE" and "--undo FILE",
// taken from the host's own words, so that the file is named byte for byte
// as given. Hands back the words of Arguments() that remain.
std::vector<std::string> TakeJournalOptions(Settings& config) {
  const std::vector<std::string>& words = Arguments();
  const std::vector<HostWord>& host = HostArguments();
  std::vector<bool> taken(words.size(), false);
  const auto take = [&](const HostWord& word) {
    for (size_t k = 0; k < word.ArgumentCount && word.FirstArgument + k < taken.size(); ++k)
      taken[word.FirstArgument + k] = true;
  };
  const auto shownOf = [&](const HostWord& word) {
    std::string shown;
    for (size_t k = 0; k < word.ArgumentCount && word.FirstArgument + k < words.size(); ++k)
      shown += (k > 0 ? " " : "") + words[word.FirstArgument + k];
    return shown;
  };
  struct Named {
    const char* Option;
    std::string* Path;
    std::string* Shown;
  };
  const Named options[] = {{"--journal", &config.JournalPath, &config.JournalShown},
                           {"--undo", &config.UndoPath, &config.UndoShown}};
  for (size_t i = 0; i < host.size(); ++i) {
    const std::string& word = host[i].Text;
    if (word == "--") break;
    for (const Named& option : options) {
      const std::string name = option.Option;
      std::string path, shown;
      if (word == name) {
        if (i + 1 >= host.size() || host[i + 1].Text.empty()) {
          WriteLine("Option " + name + " ohne Datei");
          ShowUsage(kRefusedExitCode);
        }
        take(host[i]);
        take(host[++i]);
        path = host[i].Text;
        shown = shownOf(host[i]);
      } else if (word.compare(0, name.size() + 1, name + "=") == 0) {
        take(host[i]);
        path = word.substr(name.size() + 1);
        shown = shownOf(host[i]).substr(name.size() + 1);
        if (path.empty()) {
          WriteLine("Option " + name + " ohne Datei");
          ShowUsage(kRefusedExitCode);
        }
      } else {
        continue;
      }
      if (!option.Path->empty()) {
        WriteLine("Option " + name + " zweimal");
        ShowUsage(kRefusedExitCode);
      }
      *option.Path = path;
      *option.Shown = shown;
      break;
    }
  }
  std::vector<std::string> rest;
  for (size_t i = 0; i < words.size(); ++i) {
    if (!taken[i]) rest.push_back(words[i]);
  }
  return rest;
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
    if (!ended && (word == "--help" || word == "-h")) ShowUsage(0, true);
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
};

}  // namespace

Settings ParseCommandLine() {
  Settings config;
  config.Window.Upper = CurrentDateTime();

  const std::vector<std::string> paths = TakeStartPaths(TakeHostWords(TakeJournalOptions(config)), config);
  // An undo walks nothing: its journal names the files.
  if (!config.UndoPath.empty()) {
    if (!paths.empty()) {
      WriteLine("--undo ohne Startpfad");
      ShowUsage(kRefusedExitCode);
    }
    return config;
  }
  if (paths.empty()) ShowUsage();

  if (config.ExecuteCleanup && !config.LogEnabled) {
    WriteLine("Execute nur mit Logfile zusammen");
    config.ExecuteCleanup = false;
  }
  for (const std::string& path : paths) config.Starts.push_back(SplitStartPath(path));
  return config;
}

StartPath SplitStartPath(std::string start) {
  // "X:" alone means the current directory of that drive, shown as the host
  // names it.
  size_t asTyped = 0;
  if (start.size() == 2 && IsDrive(start)) {
    const int drive = UpperUmlautByte(static_cast<uint8_t>(start.front())) - 'A' + 1;
    start = CurrentDirOfDrive(drive);
    asTyped = start.size();
  }
  // What the user typed is shown upper-cased, as the program always did.
  const auto shown = [asTyped](const std::string& text) {
    const size_t kept = std::min(asTyped, text.size());
    return text.substr(0, kept) + UpperCaseUmlaut(text.substr(kept));
  };

  // A directory named without a trailing '\' is searched as a whole; with
  // a wildcard the first entry found decides.
  if (!start.empty() && start.back() != '\\') {
    DirSearch search;
    DirEntry entry;
    if (search.First(start, kSearchMask, entry) == 0 && (entry.Attr & kAttrDirectory) != 0)
      start += '\\';
    search.End();
  }

  // A ':' is a separator only as a drive's: on Linux a name may hold one.
  size_t dirEnd = start.rfind('\\');
  if (dirEnd == std::string::npos && IsDrive(start)) dirEnd = 1;
  const size_t nameBegin = dirEnd == std::string::npos ? 0 : dirEnd + 1;
  const size_t dot = start.rfind('.');
  const size_t extBegin = (dot == std::string::npos || dot < nameBegin) ? start.size() : dot;

  StartPath path;
  std::string name = start.substr(nameBegin, extBegin - nameBegin);
  std::string extension = start.substr(extBegin);
  if (!(name + extension).empty() && !HasWildcard(name + extension)) path.Named = shown(start);
  path.Dir = start.substr(0, nameBegin);
  if (name.empty()) name = "*";
  if (extension.empty()) extension = ".*";
  path.FileSpec = name + extension;  // not cut: the pattern must match the name asked for
  path.ShownDir = shown(path.Dir);
  path.ShownSpec = UpperCaseUmlaut(path.FileSpec);
  return path;
}

void ShowUsage(int exitCode, bool full) {
  for (const char* line : kUsageLines) WriteLine(line);
  // The formats as the table of formats knows them.
  WriteLine("Archivformate z.Z.: " + FormatTagList(",") + ", sowie SFX, (soweit mir bekannt :-()");
  WriteLine();
  // The text names where the companion files are looked for.
  const CompanionFiles companions = FindCompanionFiles();
  const std::string place = companions.BesideProgram ? ProgramPath() : companions.ProgramDir;
  WriteLine("Wenn im Verzeichnis von " + place + " eine Datei DALVOREN.DAT");
  WriteLine("mit einzelnen Dateinamen existiert, werden diese Dateien im Archiv");
  WriteLine("ignoriert");
  WriteLine("Aufbau z.B.:");
  WriteLine("File_id.diz");
  WriteLine("files.bbs");
  WriteLine("Readme.com");
  if (full) {
    WriteLine();
    if (ArgumentsAreShellWords()) {
      WriteLine("Startpfad : ein Verzeichnis (arc), ein Muster (arc/*.zip) oder eine Datei");
      WriteLine("            (arc/x.zip); mehrere werden der Reihe nach bearbeitet.");
      WriteLine("Optionen sind ganze W\x94rter in jeder Schreibweise (/S, /s/a/v, /LO); jedes");
      WriteLine("andere Wort ist ein Startpfad (/srv/arc, arc/S). Ein Verzeichnis /s hei\xE1t /s/.");
    } else {
      WriteLine("Startpfad : ein Verzeichnis (ARC), ein Muster (ARC\\*.ZIP) oder eine Datei");
      WriteLine("            (ARC\\X.ZIP); von mehreren gilt der letzte.");
      WriteLine("Optionen gelten auch innerhalb eines Wortes (C:\\ARC/S), in jeder Schreibweise.");
    }
    WriteLine("--help, -h : diese Hilfe   --version : die Version   -- : Ende der Optionen");
    WriteLine("--journal=DATEI : jede Datei des Laufs als JSON-Zeile in DATEI (neu angelegt)");
    WriteLine("--undo=DATEI    : die Daten eines Laufs aus seinem Journal zur\x81" "cksetzen");
    WriteLine("Begleitdateien DALVOREN.DAT, ZIP_CLN.CMD, ZIP_WORK in : " + companions.ProgramDir);
    if (UserConfigFolder("dalvoren").empty()) {
      WriteLine("  (DALVOREN_HOME, sonst das Verzeichnis von dalvoren)");
    } else {
      WriteLine("  (DALVOREN_HOME, sonst das Verzeichnis von dalvoren, wenn es eine davon h\x84lt");
      WriteLine("  oder beschreibbar ist, sonst ~/.config/dalvoren, angelegt beim ersten Schreiben)");
    }
    WriteLine("Exitcode : 0 alles bearbeitet, 1 Fehler (Error ..., Startpfad fehlt,");
    WriteLine("           Execute nicht gestartet), 2 falscher Aufruf, 128+n Signal n");
    WriteLine("Mehr : man dalvoren");
  }
  EndProcess(exitCode);
}

}  // namespace dv
