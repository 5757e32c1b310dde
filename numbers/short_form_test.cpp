// The short form where it ends: tiny values with more decimals than it takes.
#include <gtest/gtest.h>

#include <cmath>

#include "numbers/format.h"
#include "numbers/format_testing.h"

namespace {

// Tiny values with more than 14 decimals. From 1e-7 to 1e-6: dyadic fractions
// whose whole decimal expansion is held (at most 21 digits), rounded at every
// place of it; at 20 decimals they keep 14 digits, as many as 10^11 keeps at 3
// decimals, and the unit of their last decimal, 10^-20, is the first whose
// inverse no longer fits in 64 bits. Near 10^-32: 31 or 32 zeros before the
// first digit, 32 decimals and more.
TEST(FormatFixedTest, TinyValuesWithMoreThanFourteenDecimals) {
  const Real twoToMinus23 = std::ldexp(1.0L, -23);                // 0.00000011920928955078125
  const Real twoToMinus20 = std::ldexp(1.0L, -20);                // 0.00000095367431640625
  const Real threeTimesTwoToMinus24 = 3 * std::ldexp(1.0L, -24);  // 0.000000178813934326171875
  const Real twoToMinus24 = std::ldexp(1.0L, -24);                // 0.000000059604644775390625
  const Real twoToMinus104 = std::ldexp(1.0L, -104);
  const Real twoToMinus107 = std::ldexp(1.0L, -107);
  const FixedCase cases[] = {
      {twoToMinus23, 0, 15, "0.000000119209290"},
      {twoToMinus23, 0, 16, "0.0000001192092896"},
      {twoToMinus23, 0, 17, "0.00000011920928955"},
      {twoToMinus23, 0, 18, "0.000000119209289551"},
      {twoToMinus23, 0, 19, "0.0000001192092895508"},
      {twoToMinus23, 0, 20, "0.00000011920928955078"},
      {twoToMinus23, 0, 21, "0.000000119209289550781"},
      {twoToMinus23, 0, 22, "0.0000001192092895507813"},
      {twoToMinus23, 30, 25, "   0.0000001192092895507812500"},
      {-twoToMinus20, 0, 15, "-0.000000953674316"},
      {-twoToMinus20, 0, 19, "-0.0000009536743164063"},
      {-twoToMinus20, 25, 20, "  -0.00000095367431640625"},
      {-twoToMinus20, 0, 21, "-0.000000953674316406250"},
      {threeTimesTwoToMinus24, 0, 17, "0.00000017881393433"},
      {threeTimesTwoToMinus24, 0, 20, "0.00000017881393432617"},
      {threeTimesTwoToMinus24, 0, 22, "0.0000001788139343261719"},
      {twoToMinus24, 0, 16, "0.0000000596046448"},
      {twoToMinus24, 0, 20, "0.00000005960464477539"},
      // Near 10^-32, with the held digits rounded to 21 (2^-104 =
      // 0.493038065763132378382... x 10^-31, 2^-107 = 0.616297582203915472978... x 10^-32):
      // 32 zeros or more before the first digit, or more than 32 decimals.
      {twoToMinus104, 0, 32, "0.00000000000000000000000000000005"},
      {twoToMinus104, 0, 33, "0.000000000000000000000000000000049"},
      {twoToMinus104, 0, 40, "0.0000000000000000000000000000000493038066"},
      {twoToMinus107, 0, 31, "0.0000000000000000000000000000000"},  // all dropped
      {twoToMinus107, 0, 32, "0.00000000000000000000000000000001"},
      {twoToMinus107, 0, 35, "0.00000000000000000000000000000000616"},
      {-twoToMinus107, 0, 40, "-0.0000000000000000000000000000000061629758"},
  };
  for (const FixedCase& c : cases) {
    EXPECT_EQ(FormatFixed(c.x, c.w, c.d).View(), c.text) << "d=" << c.d;
    EXPECT_EQ(FormatFixedReference(c.x, c.w, c.d).View(), c.text) << "d=" << c.d;
  }
}

}  // namespace
