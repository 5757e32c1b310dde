#pragma once
// The test seams and reference functions of numbers/digits.h (never used by the
// run): every production header keeps its own in a _testing.h beside it.

#include "base/real.h"
#include "numbers/digits.h"

// ExactDigits always on the multi-word path (for tests of that path).
DigitString ExactDigitsMultiWord(Real x);

// The same digit string, obtained from the C library's correctly rounded
// conversion ("%.20Le"): the reference that ExactDigits is checked against.
// (A pseudo-denormal is passed to the library as the equal normal value, as
// the library misreads that encoding.)
DigitString ReferenceDigits(Real x);
