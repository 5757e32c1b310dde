#pragma once
// The exact conversion of a number token of the data file, taken whole: to an
// Integer by the integer grammar, or to the Real nearest to its decimal value
// (ties to even). A fast path converts the common tokens; every token it
// cannot decide goes to the reference conversion behind it.

#include <cstdint>
#include <string_view>

#include "base/real.h"

// A number token holds at most this many characters (the reader refuses a
// longer one as an input error).
inline constexpr int MaxTokenLength = 255;

// False on an input error, and on a token longer than MaxTokenLength.
bool ConvertIntegerToken(std::string_view token, std::int32_t* value);
bool ConvertRealToken(std::string_view token, Real* value);
