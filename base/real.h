#pragma once
// Real: the x87 80-bit extended type. Every coordinate, load, force, sum and
// clock stamp of the program is held in it, and nothing is ever narrowed.

#include <limits>

using Real = long double;

static_assert(std::numeric_limits<Real>::radix == 2 && std::numeric_limits<Real>::digits == 64 &&
                  std::numeric_limits<Real>::max_exponent == 16384 && std::numeric_limits<Real>::min_exponent == -16381,
              "Real must be the x87 80-bit extended type (64-bit significand, 15-bit exponent)");

// Sets the x87 control word to extended precision (64-bit significand) and
// round-to-nearest, exceptions masked, so that results do not depend on what
// the C runtime left there. Called once at program start.
void SetExtendedPrecision();
