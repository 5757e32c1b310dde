#pragma once
// Real: the x87 80-bit extended type. Every coordinate, load, force, sum and
// clock stamp of the program is held in it, and nothing is ever narrowed.

#include <limits>

using Real = long double;

// Every result must be bit-exact: a build that lets the compiler bend the
// rules of the arithmetic (fast-math, finite-math-only) is refused.
#if defined(__FAST_MATH__) || (defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__)
#error "Real arithmetic must keep its exact rules: build without fast-math"
#endif

static_assert(std::numeric_limits<Real>::radix == 2 && std::numeric_limits<Real>::digits == 64 &&
                  std::numeric_limits<Real>::max_exponent == 16384 && std::numeric_limits<Real>::min_exponent == -16381,
              "Real must be the x87 80-bit extended type (64-bit significand, 15-bit exponent)");

// Sets the x87 control word to extended precision (64-bit significand) and
// round-to-nearest, exceptions masked, so that results do not depend on what
// the C runtime left there. Called once at program start.
void SetExtendedPrecision();
