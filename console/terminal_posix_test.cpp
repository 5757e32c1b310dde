// The raw-mode driver on a real pseudo-terminal: what the terminal driver
// itself does (echo, line discipline, signal keys, typed-ahead input, a
// terminal that goes away), which a fake terminal cannot show.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "console/console.h"
#include "base/shutdown.h"
#include "console/terminal.h"

namespace {

void Tell(int fd, const std::string& text) {
  if (::write(fd, text.data(), text.size()) < 0) std::_Exit(9);
}

bool SameMode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// A child process whose standard input and output are the slave side of a
// pseudo-terminal; its standard error is a pipe, for its reports.
struct PtyChild {
  pid_t pid = -1;
  int master = -1;
  int slave = -1;  // kept open here, so that the terminal's mode outlives the child
  int reports = -1;
  termios initial{};  // the terminal's mode before the child ran
  std::string screen;
  std::string told;
  int status = 0;

  template <typename Body>
  void Start(Body body, bool controllingTerminal = true) {
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(::tcgetattr(slave, &initial), 0);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    std::fflush(stdout);
    pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(master);
      ::close(pipeEnds[0]);
      if (controllingTerminal) {
        ::setsid();
        ::ioctl(slave, TIOCSCTTY, 0);
      }
      ::dup2(slave, STDIN_FILENO);
      ::dup2(slave, STDOUT_FILENO);
      ::dup2(pipeEnds[1], STDERR_FILENO);
      ::close(slave);
      ::close(pipeEnds[1]);
      body();
      std::_Exit(0);
    }
    ::close(pipeEnds[1]);
    reports = pipeEnds[0];
  }

  // Waits (bounded, so that a hang fails the test) until the child's input is
  // in raw mode, or has left it.
  bool WaitForRaw(bool raw) {
    for (int i = 0; i < 2000; ++i) {
      termios mode{};
      if (::tcgetattr(master, &mode) == 0 && ((mode.c_lflag & ICANON) == 0) == raw) return true;
      ::poll(nullptr, 0, 5);
      Collect(0);
    }
    return false;
  }
  void Type(const std::string& keys) {
    ASSERT_EQ(::write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // Reads what the child shows and tells, for up to the given milliseconds.
  void Collect(int milliseconds) {
    pollfd watch[2] = {{master, POLLIN, 0}, {reports, POLLIN, 0}};
    while (::poll(watch, 2, milliseconds) > 0) {
      char buffer[4096];
      bool any = false;
      if (master >= 0 && (watch[0].revents & POLLIN) != 0) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n > 0) screen.append(buffer, static_cast<std::size_t>(n)), any = true;
      }
      if ((watch[1].revents & (POLLIN | POLLHUP)) != 0) {
        const ssize_t n = ::read(reports, buffer, sizeof buffer);
        if (n > 0) told.append(buffer, static_cast<std::size_t>(n)), any = true;
      }
      if (!any) break;
    }
  }
  // Waits (bounded) for the child to end, collecting its output; kills it if
  // it hangs.
  bool Finish() {
    for (int i = 0; i < 2000; ++i) {
      Collect(0);
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        Collect(20);
        return true;
      }
      ::poll(nullptr, 0, 5);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return false;
  }
  ~PtyChild() {
    if (master >= 0) ::close(master);
    if (slave >= 0) ::close(slave);
    if (reports >= 0) ::close(reports);
  }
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
