// The raw-mode driver on a real pseudo-terminal: what the terminal driver
// itself does (echo, line discipline, signal keys, typed-ahead input, a
// terminal that goes away), which a fake terminal cannot show.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "base/shutdown.h"
#include "console/console.h"
#include "console/streams_testing.h"
#include "console/terminal.h"
#include "console/terminal_posix_testing.h"
#include "testsupport/end_trap.h"
#include "testsupport/pty.h"
#include "testsupport/short_writes.h"
#include "testsupport/syscall_stop.h"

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
  // Waits (bounded) for the child to end, and checks that it ended with
  // status 0 after telling toldAtEnd and showing screenAtEnd.
  void FinishCleanly(const std::string& toldAtEnd, const std::string& screenAtEnd) {
    ASSERT_TRUE(Finish());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(told, toldAtEnd);
    EXPECT_EQ(screen, screenAtEnd) << screen;
  }
};

// The child's last steps in several tests: one line read at a yellow prompt,
// told on standard error, then the run's end with status 0.
void ReadALineAtAYellowPrompt() {
  SetTextColor(Yellow);
  ConsoleWrite("P: ");
  Tell(STDERR_FILENO, "line=" + std::string(ReadConsoleLine()));
  EndRun(0);
}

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

// A terminal that goes away while the run reads (the other side closed, with
// SIGHUP ignored as under nohup): at the prompt it is neither a key nor an
// Enter, a read fault, whatever was typed; at a closing key wait it ends the
// wait, and the run ends in order. As the controlling terminal it reads as
// the end of input; as another terminal it gives EIO.
TEST(PtyDriver, ATerminalThatWentAwayFaultsTheLineAndEndsTheKeyWait) {
  struct Case {
    const char* name;
    bool keyWait;
    bool controllingTerminal;
  };
  const Case cases[] = {
      {"line, controlling terminal", false, true},
      {"line, other terminal", false, false},
      {"key, controlling terminal", true, true},
      {"key, other terminal", true, false},
  };
  for (const Case& c : cases) {
    PtyChild child;
    const bool keyWait = c.keyWait;
    child.Start(
        [keyWait] {
          ::signal(SIGHUP, SIG_IGN);
          InstallSignalHandlers();
          InitConsole();
          SetTextColor(Yellow);
          ConsoleWrite("P: ");
          if (keyWait) {
            WaitForKey();
          } else {
            ReadConsoleLine();
          }
          Tell(STDERR_FILENO, "returned");
        },
        c.controllingTerminal);
    ASSERT_TRUE(child.WaitForRaw(true)) << c.name;
    if (!keyWait) {
      child.Type("ab");
      for (int i = 0; i < 400 && child.screen.find("ab") == std::string::npos; ++i) child.Collect(5);
    }
    ::close(child.master);
    child.master = -1;
    ASSERT_TRUE(child.Finish()) << c.name;
    if (keyWait) {
      EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << c.name << ": " << child.status;
      EXPECT_EQ(child.told, "returned") << c.name;
      continue;
    }
    EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 217) << c.name << ": " << child.status;
    EXPECT_EQ(child.told,
              "Errore di run-time 100 (Read error): lettura dalla console non riuscita (terminale non disponibile)\r\n")
        << c.name;
  }
}

// A continue (after a stop, or whatever the shell did to the terminal in the
// meantime) sets the mode in force again: raw while a line or a key is read,
// at once; quiet between reads, at the next known point of the run. Here the
// terminal is put back in its own mode, with echo, before the continue, as a
// shell does when a job stops.
TEST(PtyDriver, AContinueSetsTheModeInForceAgain) {
  enum class Reading { Line, Key, Between };
  const std::pair<Reading, const char*> cases[] = {
      {Reading::Line, "line"}, {Reading::Key, "key"}, {Reading::Between, "between reads"}};
  for (const auto& [reading, name] : cases) {
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    PtyChild child;
    const Reading what = reading;
    const int goRead = go[0], goWrite = go[1];
    child.Start([what, goRead, goWrite] {
      ::close(goWrite);
      InstallSignalHandlers();
      InitConsole();
      SetTextColor(Yellow);
      ConsoleWrite("P: ");
      if (what == Reading::Line) {
        Tell(STDERR_FILENO, "line=" + std::string(ReadConsoleLine()));
      } else if (what == Reading::Key) {
        WaitForKey();
        Tell(STDERR_FILENO, "key");
      } else {
        Tell(STDERR_FILENO, "ready ");
        char byte = 0;
        while (::read(goRead, &byte, 1) < 0 && errno == EINTR) {
        }
        ServeSignals();
        Tell(STDERR_FILENO, "done");
        while (::read(goRead, &byte, 1) < 0 && errno == EINTR) {  // until the mode has been looked at
        }
      }
      EndRun(0);
    });
    ::close(go[0]);
    if (what == Reading::Between) {
      for (int i = 0; i < 2000 && child.told.empty(); ++i) child.Collect(5);
      ASSERT_EQ(child.told, "ready ") << name;
    } else {
      ASSERT_TRUE(child.WaitForRaw(true)) << name;
    }
    termios taken{};
    ASSERT_EQ(::tcgetattr(child.master, &taken), 0);
    ASSERT_EQ(::tcsetattr(child.master, TCSANOW, &child.initial), 0);  // the shell's own mode
    ::kill(child.pid, SIGCONT);
    if (what == Reading::Between && ::write(go[1], "g", 1) != 1) ADD_FAILURE() << "go";
    bool again = false;
    for (int i = 0; i < 2000 && !again; ++i) {
      termios now{};
      again = ::tcgetattr(child.master, &now) == 0 && SameMode(now, taken);
      if (!again) child.Collect(5);
    }
    EXPECT_TRUE(again) << name << ": the mode in force was not set again";
    if (what == Reading::Line) child.Type("ab\r");
    if (what == Reading::Key) child.Type("z");
    ::close(go[1]);
    ASSERT_TRUE(child.Finish()) << name;
    EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << name << ": " << child.status;
    const char* const told[] = {"line=ab", "key", "ready done"};
    EXPECT_EQ(child.told, told[static_cast<int>(what)]) << name;
    // The typed name once, by the program: the terminal itself did not echo.
    if (what == Reading::Line) {
      EXPECT_EQ(child.screen.find("ab"), child.screen.rfind("ab")) << name;
    }
    // The colour in force is sent again with the mode.
    EXPECT_NE(child.screen.find("\x1b[93mP: \x1b[93m"), std::string::npos) << name;
  }
}

// A stop first hands the terminal back as it was found (the mode, and the
// default colour) and takes it again afterwards, drawing the prompt and the
// name typed so far again. A run whose process group no shell waits for (an
// orphaned one, as here) is not stopped at all: it takes the terminal again
// at once and goes on reading.
TEST(PtyDriver, AStopHandsTheTerminalBackAndTakesItAgain) {
  PtyChild child;
  child.Start([] {
    InstallSignalHandlers();
    InitConsole();
    ReadALineAtAYellowPrompt();
  });
  ASSERT_TRUE(child.WaitForRaw(true));
  child.Type("a");
  for (int i = 0; i < 400 && child.screen.find("P: a") == std::string::npos; ++i) child.Collect(5);
  ::kill(child.pid, SIGTSTP);
  for (int i = 0; i < 400 && child.screen.find("P: a\x1b[39m\x1b[93m\r\x1b[J\x1b[93mP: a") == std::string::npos; ++i) {
    child.Collect(5);
  }
  ASSERT_TRUE(child.WaitForRaw(true));
  child.Type("b\r");
  child.FinishCleanly("line=ab", "\x1b[93mP: a\x1b[39m\x1b[93m\r\x1b[J\x1b[93mP: ab\r\r\n\x1b[39m");
}

// The output column the line editor starts from, through the bytes written
// to standard output (here a file, where nothing else reads them): colour
// codes and other escape sequences take no column, even when a write cuts
// one in two; a Backspace takes one back, CR and LF go to the start of the
// line, a UTF-8 character takes one column.
TEST(PlatformOutputColumn, FollowsTheTextAndNotTheEscapeSequences) {
  struct ColumnCase {
    const char* name;
    std::vector<std::string> writes;
    int column;
  };
  const std::vector<ColumnCase> cases = {
      {"the prompt between its colour codes", {"\x1b[39m", " Nome file dati input = ", "\x1b[93m"}, 24},
      {"a colour code in the middle of a write", {"ab\x1b[91mcd\x1b[39m"}, 4},
      {"a colour code cut by the end of a write", {"ab\x1b[9", "3mc"}, 3},
      {"a cursor move and an erase", {"abc\x1b[A\x1b[J\x1b[80G"}, 3},
      {"the echo of a Backspace", {"abc", "\b \b"}, 2},
      {"more Backspaces than characters", {"a\b\b\b"}, 0},
      {"a line end", {"abc\r\n"}, 0},
      {"a carriage return alone", {"abc\rde"}, 2},
      {"a two-byte and a three-byte character", {"caf\xc3\xa9 \xe2\x82\xac"}, 6},
      {"control bytes that show nothing", {"a\x07\x01z"}, 2},
  };
  StdoutCapture capture;
  for (const ColumnCase& c : cases) {
    SCOPED_TRACE(c.name);
    PlatformWrite("\r", 1);
    ASSERT_EQ(PlatformOutputColumn(), 0);
    for (const std::string& bytes : c.writes) PlatformWrite(bytes.data(), bytes.size());
    EXPECT_EQ(PlatformOutputColumn(), c.column);
  }
  PlatformWrite("\r", 1);
}

// The short wait for the next byte of a sequence goes on after a stop and a
// continue (which sets the reading mode again): the byte that then comes is
// the sequence's, not a key of its own. The bound of the wait is long here,
// so that only the order of the events counts.
TEST(PtyDriver, TheWaitForTheNextByteGoesOnAfterAContinue) {
  PtyChild child;
  child.Start([] {
    InstallSignalHandlers();
    InitConsole();
    PlatformEnterRawMode();
    Tell(STDERR_FILENO, "waiting ");
    const bool within = PlatformByteWithin(60000);
    Tell(STDERR_FILENO, within ? "byte " : "none ");
    Tell(STDERR_FILENO, within && PlatformReadByte() == 'x' ? "x" : "?");
    EndRun(0);
  });
  for (int i = 0; i < 2000 && child.told.empty(); ++i) child.Collect(5);
  ASSERT_EQ(child.told, "waiting ");
  termios taken{};
  ASSERT_EQ(::tcgetattr(child.master, &taken), 0);
  ASSERT_EQ(::tcsetattr(child.master, TCSANOW, &child.initial), 0);  // the shell's own mode
  ::kill(child.pid, SIGCONT);
  bool again = false;
  for (int i = 0; i < 2000 && !again; ++i) {
    termios now{};
    again = ::tcgetattr(child.master, &now) == 0 && SameMode(now, taken);
    if (!again) child.Collect(5);
  }
  ASSERT_TRUE(again) << "the continue was not acted on in the wait";
  child.Type("x");
  ASSERT_TRUE(child.Finish());
  EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << child.status;
  EXPECT_EQ(child.told, "waiting byte x");
}

// A write to standard output that takes only part of its bytes (a pipe or a
// terminal that has room for no more), or none at all for now (EAGAIN, a full
// pipe set non-blocking), goes on with the bytes that follow. The test traces
// the child's system calls: it sends the first write to a full non-blocking
// pipe and makes every later one short. No timing is involved.
TEST(PlatformWrite, AShortWriteGoesOnWhereItStopped) {
  std::string text;
  for (int i = 0; i < 1500; ++i) text += static_cast<char>('!' + (i * 7 + i / 94) % 94);
  const short_writes::Outcome run =
      short_writes::Run(STDOUT_FILENO, [&text] { PlatformWrite(text.data(), text.size()); });
  if (!run.skip.empty()) GTEST_SKIP() << run.skip;
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << "status " << run.status;
  EXPECT_EQ(run.refused, 1);
  EXPECT_GT(run.shortened, 5);
  EXPECT_EQ(run.written, text);
}

// The terminal's calls scripted: each wait and each read gives the next
// answer of its list, the monotonic clock the next reading of its own. An
// answer beyond the list is a test failure (a loop that does not end), and
// ends the read with the end of input.
struct ScriptedCalls {
  struct ReadAnswer {
    int byte;   // 0..255: one byte read; -1: the read fails with error; -2: end of input
    int error;  // errno of a failed read
  };
  std::vector<WaitOutcome> waits;
  std::vector<ReadAnswer> reads;
  std::vector<timespec> clock;
  std::size_t nextWait = 0, nextRead = 0, nextClock = 0;
  std::vector<int> timeouts;  // the timeout of every wait, in milliseconds
  bool overrun = false;
};
ScriptedCalls* script = nullptr;

WaitOutcome ScriptedWait(int, bool, int timeoutMilliseconds) {
  script->timeouts.push_back(timeoutMilliseconds);
  if (script->nextWait < script->waits.size()) return script->waits[script->nextWait++];
  script->overrun = true;
  return WaitOutcome::Ready;
}
ssize_t ScriptedRead(int, void* bytes, std::size_t) {
  if (script->nextRead >= script->reads.size()) {
    script->overrun = true;
    return 0;
  }
  const ScriptedCalls::ReadAnswer answer = script->reads[script->nextRead++];
  if (answer.byte == -2) return 0;
  if (answer.byte == -1) {
    errno = answer.error;
    return -1;
  }
  *static_cast<unsigned char*>(bytes) = static_cast<unsigned char>(answer.byte);
  return 1;
}
int ScriptedClock(clockid_t, timespec* now) {
  if (script->nextClock >= script->clock.size()) {
    script->overrun = true;
    *now = timespec{};
    return 0;
  }
  *now = script->clock[script->nextClock++];
  return 0;
}
constexpr TerminalCalls Scripted{ScriptedWait, ScriptedRead, ScriptedClock};

// The scripted calls in force for the length of a scope.
class ScopedScript {
 public:
  explicit ScopedScript(ScriptedCalls* calls) {
    script = calls;
    SetTerminalCallsForTest(&Scripted);
  }
  ~ScopedScript() {
    SetTerminalCallsForTest(nullptr);
    script = nullptr;
  }
  ScopedScript(const ScopedScript&) = delete;
  ScopedScript& operator=(const ScopedScript&) = delete;
};

// The short wait for the rest of an escape sequence (Escape typed, the next
// byte awaited for EscapeWaitMilliseconds) that a signal cuts is taken up
// again for what is left of it, by the monotonic clock read in milliseconds
// (seconds and nanoseconds); once nothing is left it looks without waiting.
// The readings straddle a second so that every part of the reckoning counts.
TEST(PlatformByteWithin, AWaitCutShortGoesOnForWhatIsLeftOfIt) {
  struct Case {
    const char* name;
    std::vector<timespec> clock;
    std::vector<WaitOutcome> waits;
    bool byte;
    std::vector<int> timeouts;
  };
  // The clock is read for the deadline, then before every wait.
  const Case cases[] = {
      {"no byte in time", {{5, 999999000}, {5, 999999000}}, {WaitOutcome::TimedOut}, false, {100}},
      {"a byte in time", {{5, 999999000}, {6, 0}}, {WaitOutcome::Ready}, true, {99}},
      {"cut at 60 ms, then no byte",
       {{5, 999999000}, {5, 999999000}, {6, 59000000}},
       {WaitOutcome::Signalled, WaitOutcome::TimedOut},
       false,
       {100, 40}},
      {"cut at 60 ms, then a byte",
       {{5, 999999000}, {6, 0}, {6, 59000000}},
       {WaitOutcome::Signalled, WaitOutcome::Ready},
       true,
       {99, 40}},
      {"cut twice",
       {{7, 0}, {7, 0}, {7, 30500000}, {7, 99999999}},
       {WaitOutcome::Signalled, WaitOutcome::Signalled, WaitOutcome::TimedOut},
       false,
       {100, 70, 1}},
      {"cut when the time is up",
       {{7, 0}, {7, 0}, {7, 100000000}},
       {WaitOutcome::Signalled, WaitOutcome::TimedOut},
       false,
       {100, 0}},
      {"cut after the time was up",
       {{7, 0}, {7, 0}, {8, 0}},
       {WaitOutcome::Signalled, WaitOutcome::Ready},
       true,
       {100, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedCalls calls;
    calls.clock = c.clock;
    calls.waits = c.waits;
    const ScopedScript scripted(&calls);
    EXPECT_EQ(PlatformByteWithin(EscapeWaitMilliseconds), c.byte);
    EXPECT_EQ(calls.timeouts, c.timeouts);
    EXPECT_EQ(calls.nextClock, c.clock.size());
    EXPECT_FALSE(calls.overrun);
  }
}

// A read of the terminal that a signal or a non-blocking descriptor cut
// short (EINTR, EAGAIN) is made again; the end of input and a terminal gone
// (EIO) end the input; any other failure is a read fault. Piped input the
// same, but there EIO too is a fault. The terminal reads run in a child on a
// pseudo-terminal, as they do in a run.
TEST(PtyDriver, AFailedReadIsMadeAgainEndsTheInputOrIsAFault) {
  using Answer = ScriptedCalls::ReadAnswer;
  struct Case {
    const char* name;
    std::vector<Answer> reads;
    const char* told;
  };
  static const std::vector<Case> cases = {
      {"a byte", {{'x', 0}}, "x"},
      {"cut by a signal, twice", {{-1, EINTR}, {-1, EINTR}, {'x', 0}}, "x"},
      {"nothing for now", {{-1, EAGAIN}, {-1, EWOULDBLOCK}, {'x', 0}}, "x"},
      {"the end of input", {{-2, 0}}, "end"},
      {"the terminal gone", {{-1, EIO}}, "end"},
      {"another failure", {{-1, EBADF}}, "fault 100"},
      {"another failure after a signal", {{-1, EINTR}, {-1, EINVAL}}, "fault 100"},
  };
  PtyChild child;
  child.Start([] {
    InitConsole();
    const ScopedEndTrap trap;
    std::string told;
    for (const Case& c : cases) {
      ScriptedCalls calls;
      calls.reads = c.reads;
      calls.waits.assign(c.reads.size(), WaitOutcome::Ready);
      const ScopedScript scripted(&calls);
      std::string got;
      try {
        const int byte = PlatformReadByte();
        got = byte >= 0 ? std::string(1, static_cast<char>(byte)) : "end";
      } catch (const RunEnded& end) {
        got = "fault " + std::to_string(end.fault);
      }
      if (got != c.told || calls.overrun || calls.nextRead != c.reads.size()) {
        told += std::string(c.name) + ": " + got + (calls.overrun ? " (read again after the end)" : "") + "; ";
      }
    }
    Tell(STDERR_FILENO, told.empty() ? "all as expected" : told);
    std::_Exit(0);
  });
  ASSERT_TRUE(child.Finish());
  EXPECT_EQ(child.told, "all as expected");

  const ScopedEndTrap trap;
  const std::pair<std::vector<Answer>, int> piped[] = {
      {{{-1, EINTR}, {-1, EAGAIN}, {'p', 0}}, 1},
      {{{-2, 0}}, 0},
      {{{-1, EIO}}, -FaultReadError},
      {{{-1, EAGAIN}, {-1, EBADF}}, -FaultReadError},
  };
  for (const auto& [reads, count] : piped) {
    ScriptedCalls calls;
    calls.reads = reads;
    calls.waits.assign(reads.size(), WaitOutcome::Ready);
    const ScopedScript scripted(&calls);
    char byte = 0;
    int got = 0;
    try {
      got = PlatformReadInput(&byte, 1);
    } catch (const RunEnded& end) {
      got = -end.fault;
    }
    EXPECT_EQ(got, count) << "piped, " << reads.size() << " reads";
    EXPECT_FALSE(calls.overrun);
  }
}

// A run in a background process group of its terminal, with SIGTTIN ignored
// (so that a read there is refused with EIO rather than stopping the run):
// the typed name can never reach it, and the prompt ends with a read fault,
// not with a wait that never ends. With SIGTTOU ignored too the system would
// let it change the terminal's mode under the foreground job: it leaves the
// mode alone, so the terminal echoes as before once the run has ended.
TEST(PtyDriver, AReadRefusedToARunInTheBackgroundIsAReadFault) {
  PtyChild child;
  child.Start([] {
    termios before{};
    ::tcgetattr(STDIN_FILENO, &before);
    const pid_t run = ::fork();
    if (run == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // gone with the session leader, should the test give up on it
      ::setpgid(0, 0);                     // a process group of its own: the terminal's foreground is another
      ::signal(SIGTTIN, SIG_IGN);
      ::signal(SIGTTOU, SIG_IGN);
      InstallSignalHandlers();
      InitConsole();
      ConsoleWrite("P: ");
      ReadConsoleLine();
      Tell(STDERR_FILENO, "returned");
      EndRun(0);
    }
    int status = 0;
    while (::waitpid(run, &status, 0) < 0 && errno == EINTR) {
    }
    termios after{};
    ::tcgetattr(STDIN_FILENO, &after);
    if (after.c_lflag != before.c_lflag || after.c_iflag != before.c_iflag) Tell(STDERR_FILENO, "mode changed; ");
    std::_Exit(WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status));
  });
  // The read is tried once a line waits (the wait before it does not look at
  // the process group; the terminal, left in its own line mode, hands over
  // whole lines).
  ASSERT_TRUE(pty::WaitFor(&child, "P: ", 10000)) << child.screen;
  child.Type("x\r");
  ASSERT_TRUE(child.Finish());
  EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 217) << child.status;
  EXPECT_EQ(child.told,
            "Errore di run-time 100 (Read error): lettura dalla console non riuscita (terminale non disponibile)\r\n");
}

// From the start of the run the terminal does not echo: keys typed before the
// first read (behind Ctrl-S, or while the program starts) wait unseen, and
// the first read takes them and shows them once, after everything written
// before it.
TEST(PtyDriver, KeysTypedBeforeTheFirstReadAreNotEchoedBeforeIt) {
  PtyChild child;
  child.Start([] {
    InitConsole();
    Tell(STDERR_FILENO, "quiet ");
    for (int waiting = 0; waiting < 4;) {  // the typed line is in, complete
      ::ioctl(STDIN_FILENO, FIONREAD, &waiting);
      if (waiting < 4) ::poll(nullptr, 0, 5);
    }
    ConsoleWriteLine("Banner");
    ReadALineAtAYellowPrompt();
  });
  for (int i = 0; i < 2000 && child.told.empty(); ++i) child.Collect(5);
  ASSERT_EQ(child.told, "quiet ");
  child.Type("abc\r");
  child.FinishCleanly("quiet line=abc", "Banner\r\r\n\x1b[93mP: abc\r\r\n\x1b[39m");
}

// The suspend key with SIGTSTP ignored at start (a shell without job control
// started the run): nothing stops, so nothing is drawn again; the key adds
// nothing and the typing goes on.
TEST(PtyDriver, TheSuspendKeyWithStopsIgnoredDrawsNothingAgain) {
  PtyChild child;
  child.Start([] {
    ::signal(SIGTSTP, SIG_IGN);
    InstallSignalHandlers();
    InitConsole();
    ReadALineAtAYellowPrompt();
  });
  ASSERT_TRUE(child.WaitForRaw(true));
  child.Type("a\x1a");
  child.Type("b\r");
  child.FinishCleanly("line=ab", "\x1b[93mP: ab\r\r\n\x1b[39m");
}

// The signal keys are the ones of the terminal's mode found at start: moved
// (stty intr ^X), disabled (stty quit undef), or none at all when that mode
// sends no signal for a key (stty -isig).
TEST(PtyDriver, TheSignalKeysAreTakenFromTheModeFoundAtStart) {
  struct Case {
    const char* name;
    void (*change)(termios&);
    const char* keys;
  };
  const Case cases[] = {
      {"as a terminal starts", [](termios&) {}, "3 28 26"},
      {"moved and disabled",
       [](termios& mode) {
         mode.c_cc[VINTR] = 0x18;
         mode.c_cc[VQUIT] = _POSIX_VDISABLE;
         mode.c_cc[VSUSP] = 'z';
       },
       "24 -1 122"},
      {"no signal keys", [](termios& mode) { mode.c_lflag &= ~static_cast<tcflag_t>(ISIG); }, "-1 -1 -1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyChild child;
    ASSERT_TRUE(pty::Open(&child));
    termios mode{};
    ASSERT_EQ(::tcgetattr(child.slave, &mode), 0);
    mode.c_cc[VINTR] = 0x03;
    mode.c_cc[VQUIT] = 0x1C;
    mode.c_cc[VSUSP] = 0x1A;
    c.change(mode);
    ASSERT_EQ(::tcsetattr(child.slave, TCSANOW, &mode), 0);
    ASSERT_TRUE(pty::Spawn(&child, [] {
      InitConsole();
      const SignalKeys keys = PlatformSignalKeys();
      Tell(STDERR_FILENO,
           std::to_string(keys.interrupt) + " " + std::to_string(keys.quit) + " " + std::to_string(keys.suspend));
    }));
    ASSERT_TRUE(child.Finish());
    EXPECT_EQ(child.told, c.keys);
  }
}

// A signal that comes in the same instant as the last piped line: the wait
// for the line finds the input ready, so the signal is not let in there and
// stays pending. The next read meets the end of input, and the run ends by
// the signal, not with a read fault. The test traces the child and sends
// SIGTERM while it stands at the entry of its first wait for standard input,
// with the line and the end of input already in the pipe. No timing is
// involved.
TEST(PipedInput, ASignalRecordedWithTheLastLineEndsTheRunAtTheEndOfInput) {
  int input[2], go[2];
  ASSERT_EQ(::pipe(input), 0);
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::write(input[1], "nome\n", 5), 5);
  ::close(input[1]);
  int told[2];
  ASSERT_EQ(::pipe(told), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(go[1]);
    ::close(told[0]);
    if (::dup2(input[0], STDIN_FILENO) != STDIN_FILENO) std::_Exit(2);
    if (::dup2(told[1], STDOUT_FILENO) != STDOUT_FILENO) std::_Exit(2);
    ::signal(SIGTERM, SIG_DFL);
    InstallSignalHandlers();
    InitConsole();
    char byte = 0;
    if (::read(go[0], &byte, 1) != 1) std::_Exit(3);  // once traced
    ReadConsoleLine();
    ReadConsoleLine();
    std::_Exit(4);
  }
  ::close(input[0]);
  ::close(go[0]);
  ::close(told[1]);
  int status = -1;
  {
    syscall_stop::Tracer tracer(child);
    bool reached = false;
    if (tracer.refusal().empty() && ::write(go[1], "g", 1) == 1) {
      const auto waitsForInput = [&](const syscall_stop::Call& call) {
        if (call.number != SYS_ppoll) return false;
        const std::string watched = tracer.Read(call.args[0], sizeof(pollfd));
        pollfd first{};
        if (watched.size() != sizeof first) return false;
        std::memcpy(&first, watched.data(), sizeof first);
        return first.fd == STDIN_FILENO;
      };
      reached = tracer.RunTo(
          waitsForInput, [] {}, 20000, &status);
    }
    if (!tracer.refusal().empty()) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
      GTEST_SKIP() << tracer.refusal();
    }
    ASSERT_TRUE(reached) << "the child did not wait for its input; status " << status;
    ::kill(child, SIGTERM);
  }  // the child goes on untraced, the signal pending
  ::close(go[1]);
  bool ended = false;
  for (int i = 0; i < 2000 && !ended; ++i) {
    ended = ::waitpid(child, &status, WNOHANG) == child;
    if (!ended) ::poll(nullptr, 0, 5);
  }
  if (!ended) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  }
  std::string echoed;
  char buffer[256];
  for (ssize_t n; (n = ::read(told[0], buffer, sizeof buffer)) > 0;) echoed.append(buffer, static_cast<std::size_t>(n));
  ::close(told[0]);
  EXPECT_EQ(echoed, "nome\r\n");  // the line was read before the end
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
}

// The restore at an end (the default colour and a line end) goes out whole
// through a terminal that takes only part of each write: each write goes on
// where the one before stopped. The test traces the child and makes every
// write of the restore short; no timing is involved.
TEST(PtyDriver, TheRestoreGoesOnWhereAShortWriteStopped) {
#if defined(__x86_64__)
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  PtyChild child;
  const int goRead = go[0], goWrite = go[1];
  child.Start([goRead, goWrite] {
    ::close(goWrite);
    InitConsole();
    SetTextColor(Yellow);
    ConsoleWrite("abc");
    char byte = 0;
    if (::read(goRead, &byte, 1) != 1) std::_Exit(3);  // once traced
    PlatformRestoreTerminal();
    std::_Exit(0);
  });
  ::close(go[0]);
  ASSERT_TRUE(pty::WaitFor(&child, "abc", 10000)) << child.screen;
  int shortened = 0;
  int status = -1;
  {
    syscall_stop::Tracer tracer(child.pid);
    if (tracer.refusal().empty() && ::write(go[1], "g", 1) == 1) {
      const auto makeShort = [&](const syscall_stop::Call& call) {
        if (call.number != SYS_write || call.args[0] != STDOUT_FILENO) return false;
        user_regs_struct regs{};
        if (::ptrace(PTRACE_GETREGS, child.pid, nullptr, &regs) != 0) return false;
        if (regs.rdx > 1) {
          regs.rdx = regs.rdx / 2;
          shortened = shortened + 1;
          ::ptrace(PTRACE_SETREGS, child.pid, nullptr, &regs);
        }
        return false;  // on to the next one
      };
      EXPECT_FALSE(tracer.RunTo(
          makeShort, [&] { pty::Read(&child, 0); }, 20000, &status));
    }
    if (!tracer.refusal().empty()) {
      ::close(go[1]);
      GTEST_SKIP() << tracer.refusal();
    }
  }
  ::close(go[1]);
  if (status != -1) {  // reaped by the tracer
    child.finished = true;
    child.status = status;
  }
  ASSERT_TRUE(child.Finish());
  EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << child.status;
  EXPECT_GE(shortened, 3);
  EXPECT_EQ(child.screen, "\x1b[93mabc\x1b[39m\r\r\n");
#else
  GTEST_SKIP() << "the registers of a traced write are set on x86-64 only";
#endif
}

}  // namespace
