#include <errno.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>

#include <chrono>
#include <cstring>

#include "testsupport/deadline.h"
#include "testsupport/syscall_stop.h"

namespace syscall_stop {

namespace {

// The longest the tracer waits for the child's next stop before it lets
// meanwhile look at the child's terminal; a stop ends the wait at once.
constexpr long LookEveryMs = 2;

bool IsSyscallStop(int status) { return WIFSTOPPED(status) && WSTOPSIG(status) == (SIGTRAP | 0x80); }
bool IsEventStop(int status) { return WIFSTOPPED(status) && (status >> 16) != 0; }

std::string Refused(const char* call) {
  return std::string("this process may not trace its child (") + call + ": " + std::strerror(errno) + ")";
}

// Every stop of a traced child sends SIGCHLD to its tracer: held while the
// tracer runs the child, it is taken by the wait for the next stop and the
// wait ends as soon as the child stops. The mask is put back afterwards.
class ChildSignalHeld {
 public:
  ChildSignalHeld() {
    sigemptyset(&child_);
    sigaddset(&child_, SIGCHLD);
    sigprocmask(SIG_BLOCK, &child_, &before_);
  }
  ~ChildSignalHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
  ChildSignalHeld(const ChildSignalHeld&) = delete;
  ChildSignalHeld& operator=(const ChildSignalHeld&) = delete;
  void WaitBriefly() const {
    const timespec look{0, LookEveryMs * 1000000L};
    ::sigtimedwait(&child_, nullptr, &look);
  }

 private:
  sigset_t child_;
  sigset_t before_;
};

}  // namespace

Tracer::Tracer(int pid) : pid_(pid) {
  // The child is killed should the test end while it is traced.
  if (::ptrace(PTRACE_SEIZE, pid_, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) != 0) {
    refusal_ = Refused("PTRACE_SEIZE");
    return;
  }
  traced_ = true;
  if (::ptrace(PTRACE_INTERRUPT, pid_, nullptr, nullptr) != 0) refusal_ = Refused("PTRACE_INTERRUPT");
}

Tracer::~Tracer() { Release(); }

bool Tracer::RunTo(const std::function<bool(const Call&)>& isMarker, const std::function<void()>& meanwhile,
                   int timeoutMs, int* endStatus) {
  if (!traced_ || !refusal_.empty()) return false;
  const ChildSignalHeld held;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int pending = 0;  // a signal the child was about to take, passed on
  for (;;) {
    int status = 0;
    const pid_t got = ::waitpid(pid_, &status, WNOHANG | __WALL);
    if (got < 0) return false;
    if (got == 0) {  // running, or inside a system call that waits
      if (MillisecondsLeft(deadline) == 0) return false;
      held.WaitBriefly();
      meanwhile();
      continue;
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      traced_ = false;
      *endStatus = status;
      return false;
    }
    if (IsSyscallStop(status)) {
      __ptrace_syscall_info info{};
      if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid_, sizeof info, &info) <= 0) {
        refusal_ = Refused("PTRACE_GET_SYSCALL_INFO");
        return false;
      }
      if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
        Call call;
        call.number = info.entry.nr;
        for (std::size_t i = 0; i < call.args.size(); ++i) call.args[i] = info.entry.args[i];
        if (isMarker(call)) return true;
      }
    } else if (!IsEventStop(status)) {
      pending = WSTOPSIG(status);  // a signal-delivery stop: the child takes the signal as it would untraced
    }
    if (MillisecondsLeft(deadline) == 0) return false;
    if (::ptrace(PTRACE_SYSCALL, pid_, nullptr, pending) != 0) return false;
    pending = 0;
  }
}

std::string Tracer::Read(std::uint64_t address, std::size_t count) const {
  std::string text(count, '\0');
  iovec local{text.data(), count};
  iovec remote{reinterpret_cast<void*>(address), count};
  const ssize_t got = ::process_vm_readv(pid_, &local, 1, &remote, 1, 0);
  text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return text;
}

void Tracer::Release() {
  if (!traced_) return;
  traced_ = false;
  // A detach needs the child in a stop: one running is stopped first.
  if (::ptrace(PTRACE_DETACH, pid_, nullptr, 0) == 0) return;
  if (::ptrace(PTRACE_INTERRUPT, pid_, nullptr, nullptr) != 0) return;
  int status = 0;
  if (::waitpid(pid_, &status, __WALL) == pid_ && WIFSTOPPED(status)) ::ptrace(PTRACE_DETACH, pid_, nullptr, 0);
}

}  // namespace syscall_stop
