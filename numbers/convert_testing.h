#pragma once
// The test seams and reference functions of numbers/convert.h (never used by the
// run): every production header keeps its own in a _testing.h beside it.

#include <string_view>

#include "base/real.h"

// The reference conversion of a Real token: the same grammar, the value
// converted by the C library's strtold from a normalised form of the token
// (digits and a decimal exponent only). ConvertRealToken must agree with it
// on every token.
bool ConvertRealTokenReference(std::string_view token, Real* value);
