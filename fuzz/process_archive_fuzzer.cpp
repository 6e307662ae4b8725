// One input is one file met by the walk, handled from start to end in
// demonstration mode. The handler opens files by path, so the input is
// written once to a file in a memory-backed folder; the clean-up file is a
// memory file, so that its lines can be checked.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "app/settings.h"
#include "archive/archive_scan.h"
#include "archive/cleanup_file.h"
#include "archive/ignore_list.h"
#include "archive/process_archive.h"
#include "fuzz/fuzz_harness.h"
#include "support/memory_byte_file.h"
#include "support/platform.h"
#include "support/text.h"

namespace {

struct Place {
  std::string HostDir;     // the folder, host form, ending in '/'
  std::string ProgramDir;  // the same, program form, ending in '\'
};

const Place& Folder() {
  static const Place place = [] {
    namespace fs = std::filesystem;
    const std::string chosen = dv::GetEnv("DALVOREN_FUZZ_DIR");
    const fs::path base = !chosen.empty() ? fs::path(chosen)
                          : fs::is_directory("/dev/shm") ? fs::path("/dev/shm")
                                                         : fs::temp_directory_path();
    const fs::path dir = base / ("dalvoren-fuzz-" + std::to_string(std::random_device()()));
    fs::create_directories(dir);
    static fs::path made = dir;
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(made, ignored);
    });
    Place p;
    p.HostDir = dir.string() + "/";
    p.ProgramDir = p.HostDir;
    dv::SlashesToBackslashes(p.ProgramDir);
    return p;
  }();
  return place;
}

// The names an input may carry: the extension decides only for empty files.
const char* const kNames[] = {"FUZZ.ZIP", "FUZZ.EXE", "FUZZ.TXT", "FUZZ"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace dv;
  using fuzz::Require;
  fuzz::Prepare(data, size);
  const Place& place = Folder();
  const std::string name = kNames[size > 0 ? (data[size - 1] >> 5) & 3 : 0];
  const std::string hostPath = place.HostDir + name;
  {
    std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }

  Config.DemoMode = true;
  Config.AskBeforeChange = false;
  Config.LogEnabled = true;
  Companions.WorkPath = "\\tmp\\ZIP_WORK";
  auto* log = new MemoryByteFile(std::vector<uint8_t>());
  Cleanup.File.reset(log);
  Cleanup.SuspectCount = 0;

  DirEntry entry;
  entry.Attr = kAttrArchive;
  entry.Time = 0x28210000;  // 1 January 2000
  entry.Size = static_cast<int32_t>(size);
  entry.Name = name;
  entry.HostPath = hostPath;
  ProcessArchive(place.ProgramDir, entry);

  // At most one suspect line per file, in the documented form.
  const std::vector<uint8_t>& bytes = log->Bytes();
  const std::string text(bytes.begin(), bytes.end());
  Require(Cleanup.SuspectCount <= 1, "more than one clean-up line for one file");
  if (Cleanup.SuspectCount == 1) {
    const std::string head = "CALL \\tmp\\ZIP_WORK ";
    const std::string tail = " " + place.ProgramDir + " " + name + "\r\n";
    Require(text.size() == head.size() + 1 + tail.size() && text.compare(0, head.size(), head) == 0 &&
                text[head.size()] >= '1' && text[head.size()] <= '4' &&
                text.compare(head.size() + 1, tail.size(), tail) == 0,
            "a clean-up line out of form");
  } else {
    Require(text.empty(), "clean-up bytes without a counted line");
  }
  const std::string& said = fuzz::Output();
  Require(said.empty() || (said.size() >= 2 && said.compare(said.size() - 2, 2, "\r\n") == 0),
          "output ends inside a line");
  Cleanup.File.reset();
  return 0;
}
