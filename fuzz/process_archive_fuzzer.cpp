// One input is one file met by the walk, handled from start to end in
// demonstration mode. Files come from a memory store standing in for the
// host's, so no input touches a file system; the clean-up file is a memory
// file, so that its lines can be checked.
#include <memory>
#include <string>

#include "archive/cleanup_file.h"
#include "archive/process_archive.h"
#include "fuzz/fuzz_harness.h"
#include "support/platform.h"
#include "testkit/memory_byte_file.h"
#include "testkit/memory_file_store.h"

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

// The handler's run: the harness's rules, in demonstration mode, logging.
// Like a run's, it lives across the inputs.
dv::ArchiveRun& Run(dv::CleanupLog& log) {
  static dv::ArchiveRun* run = new dv::ArchiveRun;
  run->DemoMode = true;
  run->AskBeforeChange = false;
  run->Rules = dv::fuzz::Context().Rules;
  run->Cleanup = &log;
  return *run;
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

  CleanupLog cleanup;
  cleanup.Enabled = true;
  cleanup.WorkPath = "\\tmp\\ZIP_WORK";
  auto* log = new MemoryByteFile(std::vector<uint8_t>());
  cleanup.File.reset(log);

  DirEntry entry;
  entry.Attr = kAttrArchive;
  entry.Time = 0x28210000;  // 1 January 2000
  entry.Size = static_cast<int64_t>(size);
  entry.Name = name;
  entry.HostPath = hostPath;
  // As after two different files: what the run's buffer held before must
  // not show in what the handler says.
  ArchiveRun& run = Run(cleanup);
  fuzz::FillBuffer(run.Buffer->Bytes, data, size, false);
  ProcessArchive(run, kProgramDir, entry);
  const std::string firstOutput = fuzz::Output();
  const std::vector<uint8_t> firstLog = log->Bytes();
  {
    CleanupLog again;
    again.Enabled = true;
    again.WorkPath = cleanup.WorkPath;
    auto* againLog = new MemoryByteFile(std::vector<uint8_t>());
    again.File.reset(againLog);
    fuzz::Prepare(data, size);
    ArchiveRun& second = Run(again);
    fuzz::FillBuffer(second.Buffer->Bytes, data, size, true);
    ProcessArchive(second, kProgramDir, entry);
    Require(fuzz::Output() == firstOutput && againLog->Bytes() == firstLog,
            "the handler's output depends on what the buffer held before");
  }
  Run(cleanup);

  // At most one suspect line per file, in the documented form.
  const std::vector<uint8_t>& bytes = log->Bytes();
  const std::string text(bytes.begin(), bytes.end());
  Require(cleanup.SuspectCount <= 1, "more than one clean-up line for one file");
  if (cleanup.SuspectCount == 1) {
    // The comment with the exact place, then the CALL line.
    const std::string head = std::string("REM @ ") + kHostDir + " . " + name + "\r\nCALL \\tmp\\ZIP_WORK ";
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
  return 0;
}
