// One input is one file met by the walk, handled from start to end in
// demonstration mode. Files come from a memory store standing in for the
// host's, so no input touches a file system; the clean-up file is a memory
// file, so that its lines can be checked.
#include <memory>
#include <string>

#include "app/settings.h"
#include "archive/archive_scan.h"
#include "archive/cleanup_file.h"
#include "archive/ignore_list.h"
#include "archive/process_archive.h"
#include "fuzz/fuzz_harness.h"
#include "support/memory_byte_file.h"
#include "support/memory_file_store.h"
#include "support/platform.h"

namespace {

const char kHostDir[] = "/fuzz/";
const char kProgramDir[] = "\\fuzz\\";

dv::MemoryFileStore& Store() {
  static dv::MemoryFileStore* store = [] {
    auto* s = new dv::MemoryFileStore;
    dv::UseFileStore(s);
    return s;
  }();
  return *store;
}

// The names an input may carry: the extension decides only for empty files.
const char* const kNames[] = {"FUZZ.ZIP", "FUZZ.EXE", "FUZZ.TXT", "FUZZ"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace dv;
  using fuzz::Require;
  fuzz::Prepare(data, size);
  const std::string name = kNames[size > 0 ? (data[size - 1] >> 5) & 3 : 0];
  const std::string hostPath = kHostDir + name;
  MemoryFileStore& store = Store();
  store.Clear();
  store.AddView(hostPath, data, size);

  Config.DemoMode = true;
  Config.AskBeforeChange = false;
  Config.LogEnabled = true;
  Companions.WorkPath = "\\tmp\\ZIP_WORK";
  auto* log = new MemoryByteFile(std::vector<uint8_t>());
  Cleanup.File.reset(log);
  Cleanup.SuspectCount = 0;
  Cleanup.End = 0;

  DirEntry entry;
  entry.Attr = kAttrArchive;
  entry.Time = 0x28210000;  // 1 January 2000
  entry.Size = static_cast<int64_t>(size);
  entry.Name = name;
  entry.HostPath = hostPath;
  ProcessArchive(kProgramDir, entry);

  // At most one suspect line per file, in the documented form.
  const std::vector<uint8_t>& bytes = log->Bytes();
  const std::string text(bytes.begin(), bytes.end());
  Require(Cleanup.SuspectCount <= 1, "more than one clean-up line for one file");
  if (Cleanup.SuspectCount == 1) {
    const std::string head = "CALL \\tmp\\ZIP_WORK ";
    const std::string tail = std::string(" ") + kProgramDir + " " + name + "\r\n";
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
  Require(store.Find(hostPath)->LastWrite == 0, "a file re-dated in demonstration mode");
  Cleanup.File.reset();
  return 0;
}
