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
  termios Original{};

  template <class Body>
  bool Start(Body body) {
    int slave = -1;
    if (openpty(&Master, &slave, nullptr, nullptr, nullptr) != 0) return false;
    tcgetattr(slave, &Original);
    Pid = fork();
    if (Pid == 0) {
      close(Master);
      if (login_tty(slave) != 0) _exit(98);
      body();
      _exit(99);
    }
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
    return got;
  }
  void Type(const std::string& keys, int pauseMs = 150) {
    ASSERT_EQ(write(Master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
  }
  int Wait() {
    int status = 0;
    waitpid(Pid, &status, 0);
    return status;
  }
  bool SettingsRestored() {
    termios now{};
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
    for (int i = 0; i < 11; ++i) codes += HexByte(ReadKey()) + " ";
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
  const std::string out = child.ReadUntil("]");
  EXPECT_NE(out.find("[61 00 48 1B 00 3B 00 00 00 86 4A ]"), std::string::npos) << out;
  EXPECT_EQ(out.find("a"), std::string::npos) << "typed keys are not echoed: " << out;
  const int status = child.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(child.SettingsRestored());
}

TEST(TerminalKeyboard, CtrlCStillInterruptsAndRestoresTheTerminal) {
  PtyChild child;
  ASSERT_TRUE(child.Start([] {
    StartPlatform(0, nullptr);
    Write("READY");
    ReadKey();
    EndProcess(7);
  }));
  child.ReadUntil("READY");
  child.Type("\x03");
  const int status = child.Wait();
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  EXPECT_TRUE(child.SettingsRestored());
}

TEST(TerminalKeyboard, RunProgramHandsTheTerminalOverInItsOriginalState) {
  PtyChild child;
  ASSERT_TRUE(child.Start([] {
    StartPlatform(0, nullptr);
    Write("READY");
    RunProgram("stty", "-a");  // shows the settings the started program meets
    Write("DONE");
    Write("[" + HexByte(ReadKey()) + "]");  // raw again: no Enter needed
    EndProcess(0);
  }));
  const std::string out = child.ReadUntil("DONE");
  EXPECT_NE(out.find(" icanon"), std::string::npos) << out;
  EXPECT_EQ(out.find("-icanon"), std::string::npos) << out;
  EXPECT_EQ(out.find("-echo "), std::string::npos) << out;
  child.Type("k");
  EXPECT_NE(child.ReadUntil("]").find("[6B]"), std::string::npos);
  const int status = child.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(child.SettingsRestored());
}

}  // namespace
}  // namespace dv
