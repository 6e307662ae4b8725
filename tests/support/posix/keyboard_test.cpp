/*
 * Tests the terminal keyboard from both ends of a pseudo-terminal. Start forks a child that runs
 * the platform code on the slave side, while the test plays the user on the master side: it waits
 * for a marker such as READY, types bytes, and reads what the child prints. Wait then collects the
 * exit status, and SettingsRestored compares the terminal with its state before the fork.
 */
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include "support/platform.h"
#include "support/text.h"

namespace dv {
namespace {

// A child on a fresh pseudo-terminal, as a user would sit at it.
struct PtyChild {
  int Master = -1;
  pid_t Pid = -1;
  // Taken before the fork, so it holds the settings as they were before the child's platform code
  // could change them.
  termios Original{};

  template <class Body>
  bool Start(Body body) {
    int slave = -1;
    if (openpty(&Master, &slave, nullptr, nullptr, nullptr) != 0) return false;
    tcgetattr(slave, &Original);
    Pid = fork();
    if (Pid == 0) {
      close(Master);
      // Gives the child its own session with the slave as controlling terminal and standard
      // streams; without that a typed Ctrl-C would raise no SIGINT in it.
      if (login_tty(slave) != 0) _exit(98);
      body();
      _exit(99);
    }
    // With the parent's copy closed, no slave stays open once the child has ended, and the read in
    // ReadUntil fails instead of waiting out its time.
    close(slave);
    return Pid > 0;
  }
  // Reads the child's output until `marker` (or 5 s pass).
  std::string ReadUntil(const std::string& marker) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (got.find(marker) == std::string::npos && std::chrono::steady_clock::now() < end) {
      pollfd p{Master, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[256];
      const ssize_t n = read(Master, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    // If the marker never came, this is the text so far and no failure is recorded; the caller has
    // to check it.
    return got;
  }
  // The pause keeps keys apart: without it a lone Esc and the F1 sequence typed next could arrive
  // as one run of bytes.
  void Type(const std::string& keys, int pauseMs = 150) {
    ASSERT_EQ(write(Master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
  }
  // The wait status; a child still running after 10 s is killed.
  int Wait() {
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (waitpid(Pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > end) {
        ADD_FAILURE() << "the child hangs";
        kill(Pid, SIGKILL);
        waitpid(Pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status;
  }
  bool SettingsRestored() {
    termios now{};
    // On Linux the master reports the slave's settings, so this also works after the child has
    // ended.
    if (tcgetattr(Master, &now) != 0) return false;
    return now.c_iflag == Original.c_iflag && now.c_oflag == Original.c_oflag &&
           now.c_cflag == Original.c_cflag && now.c_lflag == Original.c_lflag &&
           std::memcmp(now.c_cc, Original.c_cc, sizeof now.c_cc) == 0;
  }
  ~PtyChild() {
    if (Master >= 0) close(Master);
  }
};

TEST(TerminalKeyboard, KeysArriveAsPcCodesAndTheTerminalIsRestored) {
  PtyChild child;
  ASSERT_TRUE(child.Start([] {
    char a0[] = "dalvoren";
    char* argv[] = {a0, nullptr};
    StartPlatform(1, argv);
    std::string codes = KeyPressed() ? "early " : "";
    Write("READY");
    while (!KeyPressed()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // A special key takes two calls, 00 and then its code. Nine keys thus give 14 bytes: four
    // single ones, and two each for cursor up, F1, the unknown sequence (00 00), F12 (00 86) and
    // Ctrl-@ (00 03).
    for (int i = 0; i < 14; ++i) codes += HexByte(ReadKey()) + " ";
    Write("[" + codes + "]");
    EndProcess(0);
  }));
  child.ReadUntil("READY");
  child.Type("a");
  child.Type("\x1b[A");     // cursor up
  child.Type("\x1b");       // a lone Esc
  child.Type("\x1bOP");     // F1
  child.Type("\x1b[99~");   // unknown
  child.Type("\x1b[24~");   // F12
  child.Type("J");
  child.Type("\r");         // Enter
  child.Type(std::string(1, '\0'));  // Ctrl-@
  const std::string out = child.ReadUntil("]");
  EXPECT_NE(out.find("[61 00 48 1B 00 3B 00 00 00 86 4A 0D 00 03 ]"), std::string::npos) << out;
  // The hex digits are capitals, so a small a can only be an echo of the first key.
  EXPECT_EQ(out.find("a"), std::string::npos) << "typed keys are not echoed: " << out;
  const int status = child.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(child.SettingsRestored());
}

TEST(TerminalKeyboard, CtrlCStillInterruptsAndRestoresTheTerminal) {
  PtyChild child;
  ASSERT_TRUE(child.Start([] {
    // As an interactive shell starts it (a background job of a script has
    // SIGINT ignored, and the program leaves it so).
    std::signal(SIGINT, SIG_DFL);
    StartPlatform(0, nullptr);
    Write("READY");
    ReadKey();
    // Reached only if ReadKey returns; the normal exit then fails the WIFSIGNALED check.
    EndProcess(7);
  }));
  child.ReadUntil("READY");
  child.Type("\x03");
  const int status = child.Wait();
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  EXPECT_TRUE(child.SettingsRestored());
}

TEST(TerminalKeyboard, RunHostProgramHandsTheTerminalOverInItsOriginalState) {
  PtyChild child;
  ASSERT_TRUE(child.Start([] {
    std::signal(SIGINT, SIG_DFL);
    StartPlatform(0, nullptr);
    Write("READY");
    int status = 0;
    RunHostProgram("stty", {"-a"}, status);  // shows the settings the started program meets
    Write("STTY");
    RunHostProgram("sleep", {"20"}, status);  // Ctrl-C ends it, and only it
    Write("DONE");
    Write("[" + HexByte(ReadKey()) + "]");  // raw again: no Enter needed
    EndProcess(0);
  }));
  const std::string out = child.ReadUntil("STTY");
  // The leading blank tells icanon from -icanon; the trailing one in the echo check tells -echo
  // from names such as -echoprt.
  EXPECT_NE(out.find(" icanon"), std::string::npos) << out;
  EXPECT_EQ(out.find("-icanon"), std::string::npos) << out;
  EXPECT_EQ(out.find("-echo "), std::string::npos) << out;
  EXPECT_NE(out.find(" icrnl"), std::string::npos) << out;
  // Types nothing; the 300 ms give sleep time to start, so that Ctrl-C meets it.
  child.Type("", 300);
  const auto start = std::chrono::steady_clock::now();
  child.Type("\x03", 0);
  EXPECT_NE(child.ReadUntil("DONE").find("DONE"), std::string::npos);
  // Left alone, sleep would run 20 s and ReadUntil would give up after 5, so less than 4 shows
  // that Ctrl-C ended it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  child.Type("k");
  EXPECT_NE(child.ReadUntil("]").find("[6B]"), std::string::npos);
  const int status = child.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(child.SettingsRestored());
}

}  // namespace
}  // namespace dv
