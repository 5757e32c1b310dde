#pragma once
// A child process whose writes to one descriptor the system takes badly: the
// first write finds no room at all for now (EAGAIN, a full pipe set
// non-blocking), and every later one takes only part of its bytes. For the
// tests of a writer that must wait for room and go on where a write stopped.
// The child is traced (testsupport/syscall_stop.h) and each of its writes is
// changed at its entry, so no timing is involved.

#include <functional>
#include <string>

namespace short_writes {

struct Outcome {
  std::string skip;     // why the run cannot be made here (no trace allowed, not x86-64); empty once it ran
  int status = -1;      // the child's wait status
  int refused = 0;      // writes sent to the full pipe instead
  int shortened = 0;    // writes cut short
  std::string written;  // every byte that reached the descriptor
};

// Forks a child whose descriptor (standard output or standard error) is a
// non-blocking pipe to this process and runs body in it under trace; the
// child exits with status 0 should body return. The first write to the
// descriptor goes to a full non-blocking pipe instead; every later one of
// more than one byte is cut to a third of its bytes and one. A child that has
// not ended within timeoutMs is killed (a hang), and its status says so.
Outcome Run(int descriptor, const std::function<void()>& body, int timeoutMs = 20000);

}  // namespace short_writes
