#pragma once
// The test seams and reference functions of numbers/format.h (never used by the
// run): every production header keeps its own in a _testing.h beside it.

#include "base/real.h"
#include "numbers/format.h"

// FormatFixed built on ReferenceDigits: what FormatFixed is checked against.
FormattedText FormatFixedReference(Real x, int w, int d);

// A row of the tables of fixed forms: the value, w, d and the text written.
struct FixedCase {
  Real x;
  int w;
  int d;
  const char* text;
};
