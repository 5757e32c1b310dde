#include "console/terminal.h"
// The POSIX terminal: termios for the raw mode, ANSI SGR codes for the
// foreground colour, unbuffered write(2) and read(2) on the standard streams.
// Every read and write that can block waits first in the run's wait
// (WaitForDescriptor), where a signal from outside is let in; the run then
// acts on it (ServeSignals).
//
// Everything PlatformRestoreTerminal reads is kept in plain flags of type
// sig_atomic_t, set before the restore could need them, so that the fault
// handler can run it too.

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "base/shutdown.h"
#include "base/shutdown_posix.h"
#include "console/line_editor.h"
#include "console/terminal_output.h"
#include "console/terminal_posix_testing.h"

namespace {

// The waits, the reads of standard input and the monotonic clock go through
// one table, which a test may replace (console/terminal_posix_testing.h).
ssize_t SystemRead(int descriptor, void* bytes, std::size_t count) { return ::read(descriptor, bytes, count); }
int SystemClock(clockid_t clock, timespec* now) { return ::clock_gettime(clock, now); }
constexpr TerminalCalls SystemCalls{WaitForDescriptor, SystemRead, SystemClock};
const TerminalCalls* calls = &SystemCalls;

termios foundMode;  // the mode found the first time the mode was changed
termios quietMode;  // the mode found, without echo
termios rawMode;    // the mode while a line or a key is read
volatile sig_atomic_t foundModeSaved = 0;
volatile sig_atomic_t rawModeActive = 0;
volatile sig_atomic_t quietModeActive = 0;  // the mode between reads is the quiet one
volatile sig_atomic_t stdinTerminal = 0;
volatile sig_atomic_t stdoutTerminal = 0;
volatile sig_atomic_t outputBroken = 0;     // a write to standard output failed: never write there again
volatile sig_atomic_t foregroundSent = 0;   // a colour is in force on the terminal
volatile sig_atomic_t foregroundCode = 39;  // the SGR code of that colour
OutputColumn outputColumn;

// Async-signal-safe write for the restore: errors are ignored, there is
// nobody left to tell, and an output that takes nothing now (a terminal
// stopped with Ctrl-S, a pipe that nobody reads) is not waited for.
void WriteQuietly(const char* bytes, std::size_t count) {
  while (count > 0) {
    pollfd watch{STDOUT_FILENO, POLLOUT, 0};
    if (::poll(&watch, 1, 0) != 1 || (watch.revents & POLLOUT) == 0) return;
    const ssize_t written = ::write(STDOUT_FILENO, bytes, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
}

// Whether the run's process group is the terminal's foreground one, on both
// standard streams (a stream that is no controlling terminal does not object).
bool TerminalIsOurs() {
  const pid_t group = ::getpgrp();
  for (int fd : {STDIN_FILENO, STDOUT_FILENO}) {
    const pid_t owner = ::tcgetpgrp(fd);
    if (owner > 0 && owner != group) return false;
  }
  return true;
}

// Sets a reading mode. From the background the terminal stops the run first,
// and the mode is set once it is in the foreground; where it would let the
// change through (SIGTTOU ignored or blocked), the foreground job's terminal
// is left alone, and the mode is set when the run is brought back
// (TakeTerminalAgain).
void SetInputMode(const termios& mode) {
  if (!TerminalIsOurs() && !BackgroundTerminalChangeStops()) return;
  while (::tcsetattr(STDIN_FILENO, TCSANOW, &mode) != 0 && errno == EINTR) {
  }
}

// Waits until the descriptor is ready; a signal recorded meanwhile is acted
// on (an end ends the run here). True when the run was stopped or continued
// meanwhile.
bool WaitUntilReady(int fd, bool forWriting) {
  bool screenLost = false;
  while (calls->wait(fd, forWriting, -1) == WaitOutcome::Signalled) {
    if (ServeSignals()) screenLost = true;
  }
  return screenLost;
}

ConsoleWriteFailure WriteFailureOf(int error) {
  switch (error) {
    case EPIPE:
      return ConsoleWriteFailure::OutputClosed;
    case EIO:
      return ConsoleWriteFailure::TerminalGone;
    case EBADF:
      return ConsoleWriteFailure::OutputNotOpen;
    case ENOSPC:
      return ConsoleWriteFailure::NoSpace;
    default:
      return ConsoleWriteFailure::Other;
  }
}

void WriteForeground(int code) {
  char sequence[SgrSequenceCapacity];
  WriteQuietly(sequence, static_cast<std::size_t>(WriteSgrSequence(code, sequence)));
}

// Before a stop: the terminal as it was found, for the shell.
void HandTerminalBack() {
  if (!TerminalIsOurs()) return;
  if (rawModeActive != 0 || quietModeActive != 0) ::tcsetattr(STDIN_FILENO, TCSANOW, &foundMode);
  if (stdoutTerminal != 0 && outputBroken == 0 && foregroundSent != 0) WriteForeground(39);
}

// After a continue: the reading mode in force and the colour again, so that a
// name is not echoed twice by the terminal and a key still ends the key wait.
void TakeTerminalAgain() {
  if (!TerminalIsOurs()) return;  // in the background: taken when the run is brought back
  if (rawModeActive != 0) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &rawMode);
  } else if (quietModeActive != 0) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &quietMode);
  }
  if (stdoutTerminal != 0 && outputBroken == 0 && foregroundSent != 0) WriteForeground(foregroundCode);
}

long MonotonicMilliseconds() {
  timespec now{};
  calls->clockGettime(CLOCK_MONOTONIC, &now);
  return static_cast<long>(now.tv_sec) * 1000L + now.tv_nsec / 1000000L;
}

}  // namespace

bool PlatformStdinIsTerminal() {
  const bool terminal = ::isatty(STDIN_FILENO) == 1;
  stdinTerminal = terminal ? 1 : 0;
  return terminal;
}

bool PlatformStdinIsFile() {
  struct stat found {};
  return ::fstat(STDIN_FILENO, &found) == 0 && S_ISREG(found.st_mode);
}

void PlatformGiveBackInput(int count) {
  if (count > 0) ::lseek(STDIN_FILENO, -static_cast<off_t>(count), SEEK_CUR);
}

bool PlatformStdoutIsTerminal() {
  const bool terminal = ::isatty(STDOUT_FILENO) == 1;
  stdoutTerminal = terminal ? 1 : 0;
  return terminal;
}

// A terminal's output needs no mode of its own.
void PlatformPrepareOutput() {}

void PlatformWrite(const char* bytes, std::size_t count) {
  // In pieces that a pipe or a terminal that reports room takes without
  // blocking: a write that waited inside the system could not be ended.
  constexpr std::size_t Piece = 256;
  while (count > 0) {
    WaitUntilReady(STDOUT_FILENO, true);
    const ssize_t written = ::write(STDOUT_FILENO, bytes, count < Piece ? count : Piece);
    if (written > 0) {
      TrackOutputColumn(outputColumn, bytes, static_cast<std::size_t>(written));
      bytes += written;
      count -= static_cast<std::size_t>(written);
      continue;
    }
    const int error = written == 0 ? EIO : errno;
    if (error == EINTR || error == EAGAIN || error == EWOULDBLOCK) continue;
    // Set before the fault, so that its cleanups do not write here again.
    outputBroken = 1;
    RunTimeFault(FaultWriteError, ConsoleWriteFaultDetail(WriteFailureOf(error)));
  }
}

// A POSIX terminal cannot tell its colours: only the foreground is ever sent.
std::uint8_t PlatformStartAttribute() { return 0x07; }

void PlatformSetForeground(int colour) {
  if (stdoutTerminal == 0) return;
  const int code = SgrForegroundCode(colour);
  char sequence[SgrSequenceCapacity];
  const int length = WriteSgrSequence(code, sequence);
  foregroundCode = code;
  foregroundSent = 1;
  PlatformWrite(sequence, static_cast<std::size_t>(length));
}

void PlatformFinishOutput() {
  if (stdoutTerminal == 0) return;
  static constexpr char finish[] = "\x1b[39m\r\n";
  PlatformWrite(finish, sizeof finish - 1);
  foregroundSent = 0;
}

int PlatformOutputColumn() { return outputColumn.column; }

int PlatformTerminalWidth() {
  if (stdoutTerminal == 0) return 0;
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

namespace {

bool SaveFoundMode() {
  if (foundModeSaved == 0) {
    if (::tcgetattr(STDIN_FILENO, &foundMode) != 0) return false;  // not a terminal
    foundModeSaved = 1;
  }
  return true;
}

}  // namespace

void PlatformQuietInput() {
  if (quietModeActive != 0 || !SaveFoundMode()) return;
  quietMode = foundMode;
  quietMode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
  quietModeActive = 1;  // before the change, so that a signal in between restores
  SetInputMode(quietMode);
}

void PlatformFollowJobControl() { SetStopActions({HandTerminalBack, TakeTerminalAgain}); }

namespace {

// A character of the mode found at start, -1 when it is disabled.
int FoundKey(int index) {
  const cc_t key = foundMode.c_cc[index];
#ifdef _POSIX_VDISABLE
  if (key == static_cast<cc_t>(_POSIX_VDISABLE)) return -1;
#endif
  return key == 0 ? -1 : static_cast<unsigned char>(key);
}

}  // namespace

SignalKeys PlatformSignalKeys() {
  if (foundModeSaved == 0) return SignalKeys{};
  if ((foundMode.c_lflag & ISIG) == 0) return SignalKeys{-1, -1, -1};
  return SignalKeys{FoundKey(VINTR), FoundKey(VQUIT), FoundKey(VSUSP)};
}

void PlatformEnterRawMode() {
  if (!SaveFoundMode()) return;
  rawMode = foundMode;
  rawMode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  rawMode.c_iflag &= ~static_cast<tcflag_t>(ICRNL | IXON);
  rawMode.c_cc[VMIN] = 1;
  rawMode.c_cc[VTIME] = 0;
  rawModeActive = 1;  // before the change, so that a signal in between restores
  SetInputMode(rawMode);
}

void PlatformLeaveRawMode() {
  if (rawModeActive == 0) return;
  rawModeActive = 0;  // before the change, so that a continue in between sets the mode that follows
  SetInputMode(quietModeActive != 0 ? quietMode : foundMode);
}

namespace {

// A read of standard input failed: a signal recorded meanwhile is acted on
// first (the run ends by it), as it would have been had the read waited.
[[noreturn]] void ReadFault() {
  ServeSignals();
  RunTimeFault(FaultReadError, ConsoleReadFaultDetail);
}

// One byte of the terminal. A stop and a continue in the wait give
// ByteScreenLost, when the run is in the foreground again; a hang-up recorded
// in the wait gives -1 when hangUpEnds is set (a closing key wait), and
// otherwise ends the run by the signal, as every other end from outside.
int ReadTerminalByte(bool hangUpEnds) {
  for (;;) {
    if (hangUpEnds && HangUpRecorded()) return -1;
    if (ServeSignals() && TerminalIsOurs()) return ByteScreenLost;
    if (calls->wait(STDIN_FILENO, false, -1) == WaitOutcome::Signalled) continue;
    unsigned char byte = 0;
    const ssize_t got = calls->read(STDIN_FILENO, &byte, 1);
    if (got == 1) return byte;
    if (got == 0) return -1;
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
    if (errno == EIO && stdinTerminal != 0) return -1;  // the terminal has gone
    ReadFault();
  }
}

}  // namespace

int PlatformReadByte() { return ReadTerminalByte(false); }

int PlatformReadKeyByte() { return ReadTerminalByte(true); }

int PlatformReadInput(char* bytes, int capacity) {
  for (;;) {
    WaitUntilReady(STDIN_FILENO, false);
    const ssize_t got = calls->read(STDIN_FILENO, bytes, static_cast<std::size_t>(capacity));
    if (got >= 0) return static_cast<int>(got);
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
    ReadFault();
  }
}

bool PlatformByteWithin(int milliseconds) {
  const long deadline = MonotonicMilliseconds() + milliseconds;
  for (;;) {
    const long left = deadline - MonotonicMilliseconds();
    switch (calls->wait(STDIN_FILENO, false, left > 0 ? static_cast<int>(left) : 0)) {
      case WaitOutcome::Ready:
        return true;  // a byte, or the end of input that the next read reports
      case WaitOutcome::TimedOut:
        return false;
      case WaitOutcome::Signalled:
        // The read that follows takes a hang-up; anything else is acted on here.
        if (HangUpRecorded()) return true;
        ServeSignals();
        break;
    }
  }
}

void PlatformRestoreTerminal() {
  const bool ours = TerminalIsOurs();
  const bool modeChanged = rawModeActive != 0 || quietModeActive != 0;
  rawModeActive = 0;  // before the change, so that a continue in between sets nothing again
  quietModeActive = 0;
  if (ours && modeChanged) ::tcsetattr(STDIN_FILENO, TCSANOW, &foundMode);
  if (ours && stdoutTerminal != 0 && outputBroken == 0) {
    if (foregroundSent != 0) {
      WriteForeground(39);
      foregroundSent = 0;
    }
    if (outputColumn.column != 0) {
      WriteQuietly("\r\n", 2);
      outputColumn.column = 0;
    }
  }
}

bool PlatformTerminalIsOurs() { return TerminalIsOurs(); }

void SetTerminalCallsForTest(const TerminalCalls* replacement) {
  calls = replacement != nullptr ? replacement : &SystemCalls;
}
