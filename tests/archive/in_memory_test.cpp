// The handling of a whole file over the memory store that stands in for the
// host's files: what fuzzing relies on, and a check that the handler reaches
// files only through the platform's file interface.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/process_archive.h"
#include "testkit/memory_file_store.h"
#include "support/platform.h"
#include "testkit/files.h"

namespace dv {
namespace {

// Reads from the real disk through the test kit; the bytes enter the memory store later, through
// Entry.
std::vector<uint8_t> Sample(const char* name) {
  return testkit::ReadBytes(std::string(DALVOREN_EXAMPLES) + "/" + name);
}

class InMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    run_.Rules.Window.Upper = 0x7FFFFFFF;
    UseFileStore(&store_);
    CaptureOutput(&out_);
  }
  void TearDown() override {
    CaptureOutput(nullptr);
    UseFileStore(nullptr);
  }
  DirEntry Entry(const std::string& name, const std::vector<uint8_t>& bytes, uint8_t attr = kAttrArchive) {
    store_.AddView("/mem/" + name, bytes.data(), bytes.size(), attr);
    DirEntry e;
    e.Attr = attr;
    e.Time = 0x28210000;
    e.Size = static_cast<int64_t>(bytes.size());
    e.Name = name;
    e.HostPath = "/mem/" + name;
    return e;
  }
  ArchiveRun run_;
  MemoryFileStore store_;
  std::string out_;
};

TEST_F(InMemory, ReDatesThroughTheStoreAndLeavesItsBytesAlone) {
  const std::vector<uint8_t> zip = Sample("plain.zip");
  const std::vector<uint8_t> before = zip;
  const ArchiveScan scan = ProcessArchive(run_, "\\MEM\\", Entry("PLAIN.ZIP", zip));
  EXPECT_EQ(store_.Find("/mem/PLAIN.ZIP")->LastWrite, scan.NewestDate);
  EXPECT_NE(scan.NewestDate, 0);
  EXPECT_EQ(zip, before);
  EXPECT_NE(out_.find("ZIP: \\MEM\\PLAIN.ZIP\r\n"), std::string::npos) << out_;
}

// The date is set through the file opened for the scan: a read-only file
// needs no attribute changed for it, and the store offers no way to.
TEST_F(InMemory, AReadOnlyFileIsReDatedWithItsAttributeUntouched) {
  const std::vector<uint8_t> zip = Sample("plain.zip");
  const ArchiveScan scan = ProcessArchive(run_, "\\MEM\\", Entry("RO.ZIP", zip, kAttrArchive | kAttrReadOnly));
  EXPECT_EQ(store_.Find("/mem/RO.ZIP")->LastWrite, scan.NewestDate);
  EXPECT_EQ(store_.Find("/mem/RO.ZIP")->Attr, kAttrArchive | kAttrReadOnly);

  run_.DemoMode = true;
  ProcessArchive(run_, "\\MEM\\", Entry("DEMO.ZIP", zip));
  EXPECT_EQ(store_.Find("/mem/DEMO.ZIP")->LastWrite, 0);
}

}  // namespace
}  // namespace dv
