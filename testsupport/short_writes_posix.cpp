/*
 * Runs a body in a forked child and changes its writes to one descriptor through ptrace, to make
 * them fail or fall short on purpose. The child prepares a full pipe and its output pipe, then
 * waits for a byte that the parent sends once the trace holds. From then on the parent edits
 * registers at the entry of matching writes and empties the output pipe as the child runs. The
 * outcome gathers the counts, the bytes that arrived and the wait status, or the reason for a
 * skip.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "testsupport/short_writes.h"
#include "testsupport/syscall_stop.h"

namespace short_writes {

namespace {

constexpr int FullPipe = 40;  // the child's full non-blocking pipe

// Everything the pipe holds for now (its reading end is non-blocking).
void Drain(int readEnd, std::string* written) {
  char buffer[4096];
  for (ssize_t n; (n = ::read(readEnd, buffer, sizeof buffer)) > 0;)
    written->append(buffer, static_cast<std::size_t>(n));
}

}  // namespace

Outcome Run(int descriptor, const std::function<void()>& body, int timeoutMs) {
  Outcome outcome;
#if defined(__x86_64__)
  int ends[2], go[2];
  if (::pipe2(ends, O_CLOEXEC) != 0 || ::pipe2(go, O_CLOEXEC) != 0) {
    outcome.skip = std::string("no pipe: ") + std::strerror(errno);
    return outcome;
  }
  const pid_t child = ::fork();
  if (child < 0) {
    outcome.skip = std::string("no child: ") + std::strerror(errno);
    return outcome;
  }
  if (child == 0) {
    int full[2];
    if (::pipe2(full, O_NONBLOCK) != 0 || ::dup2(full[1], FullPipe) != FullPipe) std::_Exit(2);
    ::fcntl(FullPipe, F_SETPIPE_SZ, 4096);
    static const char filler[512] = {};
    // The reading end stays open and unread, so writing stops with EAGAIN when the pipe is full,
    // and a later write sent here meets the same refusal.
    while (::write(FullPipe, filler, sizeof filler) > 0) {
    }
    if (::dup2(ends[1], descriptor) != descriptor) std::_Exit(2);
    ::fcntl(descriptor, F_SETFL, O_NONBLOCK);
    char byte = 0;
    // Holds the body back until the parent traces this process; otherwise its first writes could
    // pass unchanged.
    if (::read(go[0], &byte, 1) != 1) std::_Exit(3);  // once traced
    body();
    std::_Exit(0);
  }
  ::close(ends[1]);
  ::close(go[0]);
  ::fcntl(ends[0], F_SETFL, O_NONBLOCK);  // read as the child writes, so that it never waits for room here
  {
    syscall_stop::Tracer tracer(child);
    if (tracer.refusal().empty() && ::write(go[1], "g", 1) == 1) {
      const auto takeBadly = [&](const syscall_stop::Call& call) {
        // Returning false for every call means no marker is ever found, so RunTo goes on until the
        // child ends, time runs out or the trace fails.
        if (call.number != SYS_write || call.args[0] != static_cast<std::uint64_t>(descriptor)) return false;
        user_regs_struct regs{};
        if (::ptrace(PTRACE_GETREGS, child, nullptr, &regs) != 0) return false;
        if (outcome.refused == 0) {
          regs.rdi = FullPipe;
          outcome.refused = outcome.refused + 1;
        } else if (regs.rdx > 1) {
          // Less than the full count but never zero, so a writer that continues does finish: 10
          // bytes become 4, and 2 become 1.
          regs.rdx = regs.rdx / 3 + 1;
          outcome.shortened = outcome.shortened + 1;
        }
        ::ptrace(PTRACE_SETREGS, child, nullptr, &regs);
        return false;  // on to the next one
      };
      tracer.RunTo(
          takeBadly, [&] { Drain(ends[0], &outcome.written); }, timeoutMs, &outcome.status);
    }
    if (!tracer.refusal().empty()) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
      ::close(go[1]);
      ::close(ends[0]);
      outcome.skip = tracer.refusal();
      return outcome;
    }
  }
  ::close(go[1]);
  // The initial -1 is still there when RunTo did not see the child end. The tracer is gone by now,
  // and waitpid records the kill as the status.
  if (outcome.status == -1) {  // not ended in time: a hang
    ::kill(child, SIGKILL);
    ::waitpid(child, &outcome.status, 0);
  }
  Drain(ends[0], &outcome.written);  // the child is gone: the rest, up to the end of the pipe
  ::close(ends[0]);
#else
  (void)descriptor;
  (void)body;
  (void)timeoutMs;
  outcome.skip = "the registers of a traced write are set on x86-64 only";
#endif
  return outcome;
}

}  // namespace short_writes
