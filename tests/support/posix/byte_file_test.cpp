// The POSIX byte file: how it opens, what it refuses, its errors.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "support/platform.h"
#include "testkit/files.h"

namespace dv {
namespace {

using testkit::TempFolder;

TEST(ByteFile, OpenModes) {
  TempFolder t;
  int error = -1;
  EXPECT_FALSE(OpenByteFile(t.HostOf("none"), OpenMode::Read, error));
  EXPECT_EQ(error, 2);
  EXPECT_FALSE(OpenByteFile(t.HostOf("none"), OpenMode::ReadWrite, error));
  EXPECT_EQ(error, 2);
  EXPECT_FALSE(OpenByteFile(t.HostOf("none/x"), OpenMode::Create, error));
  EXPECT_NE(error, 0);

  // Read and ReadWrite never truncate; Create empties or makes one.
  const std::string kept = t.Write("kept", "hello").string();
  { auto f = OpenByteFile(kept, OpenMode::ReadWrite, error); ASSERT_TRUE(f); EXPECT_EQ(f->Size(), 5); }
  { auto f = OpenByteFile(kept, OpenMode::Read, error); ASSERT_TRUE(f); EXPECT_EQ(f->Size(), 5); }
  {
    auto f = OpenByteFile(kept, OpenMode::Create, error);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Size(), 0);
    const uint8_t abc[] = {'a', 'b', 'c'};
    f->Write(abc, 3);
    f->Close();
    EXPECT_EQ(f->TakeError(), 0);
  }
  EXPECT_EQ(testkit::ReadText(kept), "abc");

  const mode_t mask = umask(022);
  umask(mask);
  auto made = OpenByteFile(t.HostOf("made"), OpenMode::Create, error);
  ASSERT_TRUE(made);
  struct stat st {};
  ASSERT_EQ(stat(t.HostOf("made").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

// Refused with a number that says why: a folder is one (EISDIR), a FIFO or
// device is no file at all (ENXIO); never "access denied".
TEST(ByteFile, DirectoriesFifosAndDevicesFailInsteadOfHanging) {
  TempFolder t;
  ASSERT_EQ(mkfifo(t.HostOf("fifo").c_str(), 0644), 0);
  int error = 0;
  const std::pair<std::string, int> cases[] = {
      {t.Path().string(), EISDIR}, {t.HostOf("fifo"), ENXIO}, {"/dev/null", ENXIO}};
  for (const auto& [p, want] : cases) {
    for (OpenMode m : {OpenMode::Read, OpenMode::ReadWrite}) {
      error = 0;
      EXPECT_FALSE(OpenByteFile(p, m, error)) << p;
      EXPECT_EQ(error, want) << p;
    }
  }
}

TEST(ByteFile, ErrorsStayPendingUntilTaken) {
  TempFolder t;
  int error = 0;
  auto f = OpenByteFile(t.Write("ro", "xyz").string(), OpenMode::Read, error);
  ASSERT_TRUE(f);
  uint8_t b[4] = {};
  f->Seek(-1);
  const uint8_t w = 1;
  f->Write(&w, 1);  // opened for reading only
  EXPECT_EQ(f->TakeError(), kErrBadOffset);
  EXPECT_EQ(f->TakeError(), 0);
  f->Seek(1);
  EXPECT_FALSE(f->ReadExact(b, 3));
  EXPECT_EQ(f->TakeError(), kErrShortRead);
  f->Seek(3);
  EXPECT_TRUE(f->AtEnd());
  f->Close();
  EXPECT_EQ(f->Read(b, 1), 0);
  EXPECT_NE(f->TakeError(), 0);
  EXPECT_NE(f->SetLastWrite(0x00210000), 0);
}

}  // namespace
}  // namespace dv
