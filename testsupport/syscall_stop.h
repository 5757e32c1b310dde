#pragma once
// A child process stopped from outside at a system call of its own, for the
// tests that must act while the real program is inside a stage that is over in
// a few milliseconds: the test takes the running child under ptrace, lets it
// run from system call to system call until the one that marks the stage, acts
// while the child waits there, and lets it go untraced. No timing is involved:
// the child stays at the system call's entry for as long as the test needs.
// Every wait is bounded, so a child that never reaches the call fails the test
// instead of stopping it.

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace syscall_stop {

// A system call at its entry: its number (SYS_*) and its arguments.
struct Call {
  std::uint64_t number = 0;
  std::array<std::uint64_t, 6> args{};
};

class Tracer {
 public:
  // Takes the running child pid (a child of this process) under trace and
  // stops it wherever it is. refusal() tells why when the system refuses the
  // trace (a ptrace-refusing sandbox, a Yama policy); the child then runs on
  // untouched.
  explicit Tracer(int pid);
  ~Tracer();  // a child still traced is let go
  Tracer(const Tracer&) = delete;
  Tracer& operator=(const Tracer&) = delete;

  const std::string& refusal() const { return refusal_; }

  // Lets the child run until the entry of a system call that isMarker
  // accepts; it stays stopped there. meanwhile runs whenever the child has run
  // a little (it may read the child's terminal, so that the child's writes
  // never wait). False when the child ends first (its wait status in
  // *endStatus, the child reaped), at the timeout, or when the trace fails
  // (refusal() says why).
  bool RunTo(const std::function<bool(const Call&)>& isMarker, const std::function<void()>& meanwhile, int timeoutMs,
             int* endStatus);

  // The bytes at address in the child's memory, as many as can be read up to
  // count.
  std::string Read(std::uint64_t address, std::size_t count) const;

  // Lets the child run on, untraced, from where it stopped: it finishes the
  // system call it was stopped at, and a signal sent meanwhile is pending as
  // it would be without the trace.
  void Release();

 private:
  int pid_;
  bool traced_ = false;
  std::string refusal_;
};

}  // namespace syscall_stop
