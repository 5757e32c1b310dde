#pragma once
// The bounded waits of the tests: what is left of a deadline on the steady
// clock, in whole milliseconds (0 once it has passed).

#include <chrono>

inline int MillisecondsLeft(std::chrono::steady_clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}
