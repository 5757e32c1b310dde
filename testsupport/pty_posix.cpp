/*
 * Starts a child on a pseudo-terminal, types keys to it and collects what it writes. Open must
 * come first; Spawn then adds the child and its error pipe to the same Process. Read moves arrived
 * output into out and err, and the longer waits call it repeatedly, so the child can keep writing
 * while the test waits. Running and Finish reap the child and set finished and status, from which
 * ExitedWith and KilledBy answer.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "testsupport/deadline.h"
#include "testsupport/pty.h"

namespace pty {

namespace {

using Clock = std::chrono::steady_clock;

void SetNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

void CloseIfOpen(int* fd) {
  if (*fd >= 0) ::close(*fd);
  *fd = -1;
}

// Appends what can be read now from a non-blocking descriptor.
void Drain(int fd, std::string* into) {
  if (fd < 0) return;
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      into->append(buffer, static_cast<std::size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      return;  // nothing more now, the end of the pipe, or EIO once no one holds the slave
    }
  }
}

}  // namespace

Process::~Process() {
  // Once reaped, the pid may belong to another process, so a finished child must not be signalled.
  if (pid > 0 && !finished) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  CloseIfOpen(&master);
  CloseIfOpen(&slave);
  CloseIfOpen(&errPipe);
}

bool Open(Process* process, int rows, int columns) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  if (::openpty(&process->master, &process->slave, nullptr, nullptr, &size) != 0) {
    ADD_FAILURE() << "openpty: " << std::strerror(errno);
    return false;
  }
  ::fcntl(process->master, F_SETFD, FD_CLOEXEC);
  ::fcntl(process->slave, F_SETFD, FD_CLOEXEC);
  // Only the master: the child's standard input and output share the slave's file status flags,
  // and O_NONBLOCK there would change its reads.
  SetNonBlocking(process->master);
  return true;
}

bool Spawn(Process* process, const std::function<void()>& body, bool controllingTerminal) {
  int err[2];
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return false;
  }
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    ::close(err[0]);
    ::close(err[1]);
    return false;
  }
  if (pid == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    // The signal mask survives fork and exec, so a signal blocked in the test would stay blocked
    // in the child.
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (controllingTerminal) {
      ::setsid();
      ::ioctl(process->slave, TIOCSCTTY, 0);
    }
    ::dup2(process->slave, STDIN_FILENO);
    ::dup2(process->slave, STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    ::close(process->master);
    ::close(process->slave);
    ::close(err[0]);
    ::close(err[1]);
    body();
    // Skips the exit handlers and static destructors copied from the test process; stdio output
    // that body leaves unflushed is lost.
    std::_Exit(0);
  }
  ::close(err[1]);
  process->pid = static_cast<int>(pid);
  process->errPipe = err[0];
  SetNonBlocking(process->errPipe);
  return true;
}

void Read(Process* process, int waitMs) {
  // poll skips a negative descriptor, and returns early once either side has data or has hung up.
  pollfd fds[2] = {{process->master, POLLIN, 0}, {process->errPipe, POLLIN, 0}};
  ::poll(fds, 2, waitMs);
  Drain(process->master, &process->out);
  Drain(process->errPipe, &process->err);
}

void Pause(Process* process, int milliseconds) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  // Read may return early, so the time left is worked out again after each call.
  for (int left = milliseconds; left > 0; left = MillisecondsLeft(deadline)) Read(process, left);
}

void ReadUntilQuiet(Process* process, int quietMs) {
  for (;;) {
    const std::size_t before = process->out.size() + process->err.size();
    Pause(process, quietMs);
    // Catches output that came just as the pause ended.
    Read(process, 0);
    if (process->out.size() + process->err.size() == before) return;
  }
}

bool WaitFor(Process* process, std::string_view text, int timeoutMs) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (process->out.find(text) != std::string::npos) return true;
    if (!Running(process)) {
      ReadUntilQuiet(process, 20);
      return process->out.find(text) != std::string::npos;
    }
    // Waits in slices of at most 20 ms, so the child's end is noticed soon; with 7 ms left it
    // waits 7.
    int left = MillisecondsLeft(deadline);
    if (left == 0) return false;
    Read(process, left < 20 ? left : 20);
  }
}

bool IsRaw(const Process& process) {
  termios mode{};
  if (::tcgetattr(process.slave >= 0 ? process.slave : process.master, &mode) != 0) return false;
  return (mode.c_lflag & ICANON) == 0;
}

bool WaitForRaw(Process* process, bool raw, int timeoutMs) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (IsRaw(*process) == raw) return true;
    // The child may have changed the mode between the check above and its end, so the mode is read
    // once more.
    if (!Running(process)) return IsRaw(*process) == raw;
    if (MillisecondsLeft(deadline) == 0) return false;
    Read(process, 5);
  }
}

bool Send(Process* process, std::string_view keys) {
  std::size_t written = 0;
  // A write may take only part: if 4 of 10 bytes go in, the next one starts at byte 4 with 6 left.
  while (written < keys.size()) {
    ssize_t put = ::write(process->master, keys.data() + written, keys.size() - written);
    if (put > 0) {
      written += static_cast<std::size_t>(put);
    } else if (put < 0 && errno != EAGAIN && errno != EINTR) {
      ADD_FAILURE() << "writing keys to the terminal: " << std::strerror(errno);
      return false;
    } else {
      Read(process, 5);  // the terminal's input is full: let the child take some
    }
  }
  return true;
}

bool Running(Process* process) {
  // A pid of -1 would make waitpid reap any child of the test.
  if (process->finished || process->pid <= 0) return false;
  if (::waitpid(process->pid, &process->status, WNOHANG) == process->pid) {
    process->finished = true;
    return false;
  }
  return true;
}

bool Finish(Process* process, int timeoutMs) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Running(process)) {
    if (MillisecondsLeft(deadline) == 0) {
      ::kill(process->pid, SIGKILL);
      ::waitpid(process->pid, &process->status, 0);
      process->finished = true;
      Read(process, 0);
      return false;
    }
    // Reading here also keeps a child with much output from blocking on a full terminal or pipe
    // and never ending.
    Read(process, 20);
  }
  // What the child wrote last may still be on its way through the terminal.
  ReadUntilQuiet(process, 20);
  return true;
}

bool ExitedWith(const Process& process, int status) {
  // status starts as 0, which would read as a clean exit without the finished check. Only the low
  // 8 bits of an exit code arrive: exit(256) matches 0.
  return process.finished && WIFEXITED(process.status) && WEXITSTATUS(process.status) == status;
}

bool KilledBy(const Process& process, int signalNumber) {
  return process.finished && WIFSIGNALED(process.status) && WTERMSIG(process.status) == signalNumber;
}

}  // namespace pty
