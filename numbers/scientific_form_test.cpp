// The scientific form of the texts the fixed form cannot hold.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "numbers/format.h"
#include "numbers/format_testing.h"

namespace {

TEST(FormatFixedTest, FallsBackToScientificBeyond255Characters) {
  // 2^833 has 251 integer digits: 251 + 4 = 255 characters still fit.
  const Real big = std::ldexp(1.0L, 833);
  EXPECT_EQ(FormatFixed(big, 9, 3).View(), "572778078369499224088" + std::string(230, '0') + ".000");
  // The sign makes it 256: scientific.
  EXPECT_EQ(FormatFixed(-big, 0, 3).View(), "-5.72778078369499224088E+250");
  EXPECT_EQ(FormatFixed(big, 0, 4).View(), "5.72778078369499224088E+250");

  const FixedCase cases[] = {
      {LDBL_MAX, 0, 3, "1.18973149535723176502E+4932"},
      {-LDBL_MAX, 32, 3, "   -1.18973149535723176502E+4932"},
      {std::ldexp(1.0L, 1000), 0, 3, "1.07150860718626732095E+301"},
      {1.0L, 0, 254, "1.0E+0"},  // 256 characters in fixed form
      {-0.0L, 9, 300, "  -0.0E+0"},
      {0.0L, 0, 300, "0.0E+0"},
      {0.1L, 0, 1000, "1.00000000000000000001E-1"},
      {LDBL_TRUE_MIN, 0, 300, "3.64519953188247460253E-4951"},
  };
  for (const FixedCase& c : cases) EXPECT_EQ(FormatFixed(c.x, c.w, c.d).View(), c.text) << c.text;
  // d = 253 still fits for a positive value below 10.
  EXPECT_EQ(FormatFixed(1.0L, 0, 253).View(), "1." + std::string(253, '0'));
  EXPECT_EQ(FormatFixed(-1.0L, 0, 253).View(), "-1.0E+0");
}

}  // namespace
