// The raw-mode driver on a real pseudo-terminal: what the terminal driver
// itself does (echo, line discipline, signal keys, typed-ahead input, a
// terminal that goes away), which a fake terminal cannot show.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/shutdown.h"
#include "console/console.h"
#include "console/terminal.h"
#include "testsupport/pty.h"

namespace {

void Tell(int fd, const std::string& text) {
  if (::write(fd, text.data(), text.size()) < 0) std::_Exit(9);
}

bool SameMode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// A child process on a pseudo-terminal (testsupport/pty.h), under the names
// these tests use: what it shows on the terminal is screen, what it tells on
// standard error (its reports) is told.
struct PtyChild : pty::Process {
  std::string& screen = out;
  std::string& told = err;
  termios initial{};  // the terminal's mode before the child ran

  template <typename Body>
  void Start(Body body, bool controllingTerminal = true) {
    ASSERT_TRUE(pty::Open(this));
    ASSERT_EQ(::tcgetattr(slave, &initial), 0);
    ASSERT_TRUE(pty::Spawn(this, body, controllingTerminal));
  }

  // Waits (bounded, so that a hang fails the test) until the child's input is
  // in raw mode, or has left it.
  bool WaitForRaw(bool raw) { return pty::WaitForRaw(this, raw, 10000); }
  void Type(const std::string& keys) { ASSERT_TRUE(pty::Send(this, keys)); }
  // Reads what the child shows and tells, until it is quiet for the given
  // milliseconds.
  void Collect(int milliseconds) { pty::ReadUntilQuiet(this, milliseconds); }
  // Waits (bounded) for the child to end, collecting its output; kills it if
  // it hangs.
  bool Finish() { return pty::Finish(this, 10000); }
};

TEST(PtyDriver, RawModeOnlyWhileReadingThenTheModeFoundAtStartWithoutEcho) {
  PtyChild child;
  child.Start([] {
    termios before{};
    ::tcgetattr(STDIN_FILENO, &before);
    InitConsole();
    SetTextColor(Yellow);
    ConsoleWrite("P: ");
    const std::string line(ReadConsoleLine());
    termios after{};
    ::tcgetattr(STDIN_FILENO, &after);
    // Between reads the terminal keeps its mode but does not echo, so that a
    // key typed while the program works never lands in its output.
    termios quiet = before;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
    FinishConsole();
    Tell(STDERR_FILENO, "line=" + line + (SameMode(quiet, after) ? " quiet" : " not quiet"));
    EndRun(0);
  });
  ASSERT_TRUE(child.WaitForRaw(true));
  termios raw{};
  ASSERT_EQ(::tcgetattr(child.master, &raw), 0);
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(raw.c_iflag & (ICRNL | IXON), 0u);
  EXPECT_EQ(raw.c_cc[VMIN], 1);
  EXPECT_EQ(raw.c_cc[VTIME], 0);
  child.Type(
      "ab\x7f"
      "c\x1b[A\x1b[3~\x1bOP");
  child.Type("\r");
  ASSERT_TRUE(child.Finish());
  EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0);
  EXPECT_EQ(child.told, "line=ac quiet");
  termios left{};
  ASSERT_EQ(::tcgetattr(child.master, &left), 0);
  EXPECT_TRUE(SameMode(child.initial, left));  // the end of the process restored the mode found
  // No echo by the terminal itself: every character once, the keys without one nowhere.
  EXPECT_EQ(child.screen, "\x1b[93mP: ab\b \bc\r\r\n\x1b[39m\r\r\n");
}

TEST(PtyDriver, CtrlCEndsBySigintWithTheTerminalRestored) {
  PtyChild child;
  child.Start([] {
    InstallSignalHandlers();
    InitConsole();
    SetTextColor(LightGreen);
    ConsoleWrite("P: ");
    ReadConsoleLine();
    Tell(STDERR_FILENO, "returned");
  });
  ASSERT_TRUE(child.WaitForRaw(true));
  child.Type("xy\x03");
  ASSERT_TRUE(child.Finish());
  EXPECT_TRUE(WIFSIGNALED(child.status) && WTERMSIG(child.status) == SIGINT) << child.status;
  EXPECT_EQ(child.told, "");
  termios left{};
  ASSERT_EQ(::tcgetattr(child.master, &left), 0);
  EXPECT_TRUE(SameMode(child.initial, left));
  EXPECT_NE(left.c_lflag & ICANON, 0u);
  // The colour reset, and a line end since the cursor was not at the start of a line.
  EXPECT_EQ(child.screen, "\x1b[92mP: xy\x1b[39m\r\r\n");
}

TEST(PtyDriver, TypedAheadKeyEndsTheWaitAtOnceAndIsConsumedWhole) {
  PtyChild child;
  child.Start([] {
    // Typed before the wait began, while the terminal was still in its own mode.
    while (true) {
      int waiting = 0;
      ::ioctl(STDIN_FILENO, FIONREAD, &waiting);
      if (waiting >= 5) break;
      ::poll(nullptr, 0, 5);
    }
    InitConsole();
    WaitForKey();
    ::fcntl(STDIN_FILENO, F_SETFL, ::fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
    char rest[16];
    const ssize_t n = ::read(STDIN_FILENO, rest, sizeof rest);
    Tell(STDERR_FILENO, n > 0 ? "left " + std::string(rest, static_cast<std::size_t>(n)) : "nothing left");
  });
  termios mode{};
  ASSERT_EQ(::tcgetattr(child.master, &mode), 0);
  mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);  // so the bytes can be counted before the wait
  ASSERT_EQ(::tcsetattr(child.master, TCSANOW, &mode), 0);
  child.Type("\x1b[15~");
  ASSERT_TRUE(child.Finish());
  EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0);
  EXPECT_EQ(child.told, "nothing left");
}

TEST(PtyDriver, ATerminalThatWentAwayIsAWriteFault) {
  PtyChild child;
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  child.Start(
      [&go] {
        ::close(go[1]);
        InstallSignalHandlers();
        InitConsole();
        SetTextColor(LightCyan);
        char ready = 0;
        if (::read(go[0], &ready, 1) < 0) std::_Exit(8);  // the terminal is gone from here on
        for (int i = 0; i < 1000; ++i) ConsoleWrite("x");
        Tell(STDERR_FILENO, "no fault");
      },
      false);
  ::close(go[0]);
  child.Collect(50);
  ::close(child.master);
  child.master = -1;
  ::close(child.slave);
  child.slave = -1;
  ::close(go[1]);
  ASSERT_TRUE(child.Finish());
  EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 217) << child.status;
  EXPECT_EQ(child.told,
            "Errore di run-time 101 (Write error): scrittura sulla console non riuscita "
            "(terminale non disponibile)\r\n");
}

}  // namespace
