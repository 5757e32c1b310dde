#include "solver/arithmetic_flags.h"

#include <cfenv>
#include <cstring>

#include "base/shutdown.h"

namespace {

// Keeps the compiler from moving loads and stores of the solver's globals
// across the flag operations.
inline void CompilerBarrier() { __asm__ __volatile__("" ::: "memory"); }

constexpr std::string_view StagePrefix = "fase: ";

}  // namespace

void ClearArithmeticFlags() {
  CompilerBarrier();
  std::feclearexcept(FE_ALL_EXCEPT);
  CompilerBarrier();
}

void CheckArithmeticFlags(std::string_view stage) {
  CompilerBarrier();
  const int raised = std::fetestexcept(FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID);
  CompilerBarrier();
  if (raised == 0) return;
  int code = FaultInvalidFloat;
  if ((raised & FE_OVERFLOW) != 0) {
    code = FaultFloatOverflow;
  } else if ((raised & FE_DIVBYZERO) != 0) {
    code = FaultDivisionByZero;
  }
  // "fase: " and the stage, without allocation; a longer name is cut.
  char detail[128];
  const std::size_t room = sizeof detail - StagePrefix.size();
  const std::size_t count = stage.size() < room ? stage.size() : room;
  std::memcpy(detail, StagePrefix.data(), StagePrefix.size());
  if (count != 0) std::memcpy(detail + StagePrefix.size(), stage.data(), count);
  RunTimeFault(code, std::string_view(detail, StagePrefix.size() + count));
}
