#include "numbers/convert.h"

#include "numbers/convert_fast.h"
#include "numbers/convert_testing.h"

// The fast path first; every token it cannot decide goes to the reference
// conversion behind it (convert_reference.cpp).
bool ConvertRealToken(std::string_view text, Real* value) {
  if (ConvertRealTokenFast(text, value)) return true;
  return ConvertRealTokenReference(text, value);
}
