#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "support/platform.h"
#include "testkit/files.h"
#include "support/posix/host.h"
#include "support/text.h"

namespace dv {
namespace {

using testkit::TempFolder;

// Runs `body` in a child without a controlling terminal, its standard output
// into a pipe; gives the wait status and what it wrote.
template <class Body>
int InChild(Body body, std::string& out) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    // A new session has no controlling terminal, so opening /dev/tty cannot reach the keyboard of
    // whoever runs the tests.
    setsid();
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    body();
    _exit(99);  // the body ends the process itself
  }
  // While the parent holds a write end the pipe has no end of file, and the read loop below would
  // not finish. Reading comes before waitpid, since a child blocked on a full pipe would never
  // exit.
  close(fds[1]);
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST(Process, WithoutATerminalNoKeyWaitsAndAnswersAreN) {
  std::string out;
  const int status = InChild([] {
    char a0[] = "dalvoren", a1[] = "/S/A", a2[] = "a b\tc", a3[] = "M\xC3\xBCller\\X", a4[] = "\xE6\x97\xA5";
    char* argv[] = {a0, a1, a2, a3, a4, nullptr};
    StartPlatform(5, argv);
    // The shell's words stay whole, blanks and tabs inside.
    const std::vector<std::string> want = {"/S/A", "a b\tc", "M\x81ller\\X", "?"};
    const bool ok = Arguments() == want && !KeyPressed() && ReadKey() == 'N' && ReadKey() == 'N';
    EndProcess(ok ? 0 : 1);
  }, out);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Process, OutputIsConvertedBufferedAndFlushedAtEveryEnd) {
  std::string out;
  int status = InChild([] {
    StartPlatform(0, nullptr);
    Write("\x8E" "ndern ?");
    WriteLine(" M\x81ller");
    EndProcess(3);
  }, out);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(out, "\xC3\x84ndern ? M\xC3\xBCller\n");

  out.clear();
  status = InChild([] {
    StartPlatform(0, nullptr);
    for (int i = 0; i < 5000; ++i) WriteLine("\x84");  // beyond one buffer
    std::exit(0);
  }, out);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(out.size(), 5000u * 3);
}

TEST(Process, CaptureTakesTheRaw850Bytes) {
  std::string captured;
  CaptureOutput(&captured);
  Write("\x8E");
  WriteLine("x");
  WriteLine();
  // Later output would go on into the local string, so the capture must end before it goes out of
  // scope.
  CaptureOutput(nullptr);
  EXPECT_EQ(captured, "\x8Ex\r\n\r\n");
}

// Names from archives and the file system may hold anything. No byte below
// 0x20 and no DEL reaches the console, be it a capture or a pipe, and the
// line ends the program adds are the only ones there are.
TEST(Process, ControlBytesAreShownAsQuestionMarksAndOnlyOwnLineEndsStay) {
  static const char kHostile[] = "a\x1B]0;t\x07\x1B[2J\r\n\t\0\x7F" "b";
  const auto writeAll = [] {
    Write(std::string(kHostile, sizeof kHostile - 1));
    WriteLine("\x81\r");
    WriteLines("x\ny", 2);
  };
  std::string captured;
  CaptureOutput(&captured);
  writeAll();
  CaptureOutput(nullptr);
  EXPECT_EQ(captured, "a?]0;t??[2J?????b\x81?\r\nx?y\r\nx?y\r\n");

  std::string piped;
  const int status = InChild([&writeAll] {
    StartPlatform(0, nullptr);
    writeAll();
    EndProcess(0);
  }, piped);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(piped, "a?]0;t??[2J?????b\xC3\xBC?\nx?y\nx?y\n");
}

TEST(Process, RunHostProgramStartsWithoutAShellAndReportsStartErrors) {
  TempFolder t;
  const std::string made = t.HostOf("made");
  struct stat st {};
  if (stat("/usr/bin/touch", &st) != 0) GTEST_SKIP() << "no /usr/bin/touch";
  int status = -1;
  // A program path in program form, found case-insensitively; the arguments
  // arrive as given, blanks and all.
  const std::string touch = HostCommandOf(testkit::Backslashed(UpperCaseUmlaut("/usr/bin/touch")));
  EXPECT_EQ(touch, "/usr/bin/touch");
  EXPECT_EQ(RunHostProgram(touch, {made, made + " 2"}, status), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(stat(made.c_str(), &st), 0);
  EXPECT_EQ(stat((made + " 2").c_str(), &st), 0);
  EXPECT_EQ(RunHostProgram(HostCommandOf("touch"), {made + "3"}, status), 0);  // found on PATH
  EXPECT_EQ(stat((made + "3").c_str(), &st), 0);
  EXPECT_EQ(RunHostProgram("false", {}, status), 0);  // started: the exit status is no start error
  EXPECT_EQ(status, 1);
  EXPECT_EQ(RunHostProgram(HostCommandOf("\\NO\\SUCH\\PROGRAM"), {"/C", "X"}, status), ENOENT);
  EXPECT_EQ(RunHostProgram(HostCommandOf(""), {"/C", "X"}, status), ENOENT);
  EXPECT_NE(RunHostProgram(t.Path().string(), {}, status), 0);  // a folder does not run
}

TEST(Process, EnvironmentClockMemoryAndOwnPath) {
  setenv("DV_TEST_VALUE", "\xC3\xA4 x", 1);
  EXPECT_EQ(GetEnv("DV_TEST_VALUE"), "\x84 x");
  EXPECT_EQ(GetEnv("dv_test_value"), "");  // exact name only
  unsetenv("DV_TEST_VALUE");
  EXPECT_EQ(GetEnv("DV_TEST_VALUE"), "");

  // Readings before and after enclose the call, so the test also holds when the clock moves on in
  // between.
  const PackedDateTime before = PackedFromUnixTime(std::time(nullptr));
  const PackedDateTime now = CurrentDateTime();
  EXPECT_GE(now, before);
  EXPECT_LE(now, PackedFromUnixTime(std::time(nullptr)));
  EXPECT_TRUE(IsCalendarMoment(now));

  EXPECT_GT(FreeMemory(), 16384);

  const std::string self = ProgramPath();
  ASSERT_FALSE(self.empty());
  EXPECT_EQ(self[0], '\\');
  EXPECT_EQ(self.find('/'), std::string::npos);
  // Tied to the file name of the test binary; renaming that breaks this line.
  EXPECT_EQ(self.substr(self.rfind('\\') + 1), "dalvoren_tests");
  EXPECT_EQ(HostPathOf(self), [] {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
    // readlink writes no terminating zero, so the string is built from the returned length.
    return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
  }());
}

}  // namespace
}  // namespace dv

namespace dv {
namespace {

TEST(HostText, ALocaleCharsetOtherThanUtf8GoesThroughIconv) {
  if (!host::UseCharset("ISO-8859-1")) GTEST_SKIP() << "iconv lacks ISO-8859-1";
  const std::string shown = host::ToConsoleText("\x8E" "ndern \xC9 \x84");
  const std::string read = host::ToProgramText("M\xFCller \xE9");
  // The character set holds for the whole process, so both results are collected first and UTF-8
  // is restored before they are checked.
  host::UseCharset("UTF-8");
  EXPECT_EQ(shown, "\xC4ndern ? \xE4");  // a box corner Latin-1 lacks
  EXPECT_EQ(read, "M\x81ller \x82");
  EXPECT_EQ(host::ToConsoleText("\x8E"), "\xC3\x84");
  // A failed switch must leave the current set in place, as the next line shows.
  EXPECT_FALSE(host::UseCharset("NO-SUCH-CHARSET"));
  EXPECT_EQ(host::ToConsoleText("\x8E"), "\xC3\x84");
}

}  // namespace
}  // namespace dv
