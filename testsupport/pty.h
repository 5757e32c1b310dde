#pragma once
// A child process on a pseudo-terminal, for the tests: its standard input and
// output are the slave side (its controlling terminal unless told otherwise),
// its standard error is a pipe. The test keeps the slave open as well, so the
// terminal and its mode outlive the child, and it types keys on the master.
// Every wait is bounded, so a hang fails the test instead of stopping it.

#include <functional>
#include <string>
#include <string_view>

namespace pty {

struct Process {
  int pid = -1;
  int master = -1;        // the test's side: the child's output is read here, keys are typed here
  int slave = -1;         // the child's terminal; a test may close it (and set -1) to take the terminal away
  int errPipe = -1;       // the reading end of the child's standard error
  std::string out;        // everything the child wrote to the terminal so far
  std::string err;        // everything it wrote to standard error so far
  bool finished = false;  // reaped: status holds its wait status
  int status = 0;
  Process() = default;
  ~Process();  // a child still running is killed; the descriptors are closed
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
};

// Opens the terminal, of the given size (0 rows and columns: a terminal that
// tells no size). Both sides are closed on exec. The test may read or set the
// terminal's mode on the slave before the child starts.
bool Open(Process* process, int rows = 0, int columns = 0);

// Starts the child on an open terminal. In the child SIGPIPE has its default
// action and no signal is blocked, whatever the test process set for itself;
// every other disposition is inherited, so a test can start the child with a
// signal ignored (SIGHUP, as under nohup). The child gets a session of its own
// with the terminal as its controlling terminal (when controllingTerminal),
// then body runs (it may exec a program) and the child ends with status 0 when
// body returns. Standard output is flushed before the fork, so nothing
// buffered reaches the terminal twice.
bool Spawn(Process* process, const std::function<void()>& body, bool controllingTerminal = true);

// Waits up to waitMs for output, then takes all that has arrived.
void Read(Process* process, int waitMs);
// Takes everything that arrives within the given time.
void Pause(Process* process, int milliseconds);
// Takes output until none arrives for quietMs.
void ReadUntilQuiet(Process* process, int quietMs);
// Reads until the output (from its start) contains text; false at the timeout
// or when the child ends first.
bool WaitFor(Process* process, std::string_view text, int timeoutMs = 20000);

// Whether the terminal is in a raw reading mode (no canonical line editing).
bool IsRaw(const Process& process);
// Waits until the terminal is (raw) or is not (!raw) in a raw reading mode;
// false at the timeout, or when the child ends and the terminal is not so.
bool WaitForRaw(Process* process, bool raw, int timeoutMs = 20000);

// Writes the bytes as typed keys, all of them (reading the output meanwhile);
// false, with a test failure, when the terminal takes no more.
bool Send(Process* process, std::string_view keys);

// Whether the child is still running (it is reaped once it has ended).
bool Running(Process* process);
// Waits for the end of the child and reads the rest of its output; false at
// the timeout, when the child is killed.
bool Finish(Process* process, int timeoutMs = 20000);
// How the finished child ended.
bool ExitedWith(const Process& process, int status);
bool KilledBy(const Process& process, int signalNumber);

}  // namespace pty
