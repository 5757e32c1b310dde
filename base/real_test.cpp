#include "base/real.h"

#include <gtest/gtest.h>

namespace {

unsigned short ControlWord() {
  unsigned short control = 0;
  __asm__ __volatile__("fnstcw %0" : "=m"(control));
  return control;
}

TEST(SetExtendedPrecision, UndoesAShorterPrecisionAndAnotherRounding) {
  // Double precision and rounding towards zero, as another runtime might leave them.
  unsigned short skewed = static_cast<unsigned short>((ControlWord() & ~0x0F00u) | 0x0200u | 0x0C00u);
  __asm__ __volatile__("fldcw %0" : : "m"(skewed));
  SetExtendedPrecision();
  EXPECT_EQ(ControlWord() & 0x0F00u, 0x0300u);
  EXPECT_EQ(ControlWord() & 0x003Fu, 0x003Fu);

  volatile Real one = 1.0L;
  volatile Real lastBit = 0x1p-63L;
  volatile Real halfLastBit = 0x1p-64L;
  EXPECT_EQ(one + lastBit, 1.0L + 0x1p-63L);  // all 64 bits of the significand
  EXPECT_NE(one + lastBit, one);
  EXPECT_EQ(one + halfLastBit, one);                  // a tie goes to the even neighbour
  EXPECT_EQ(one + 3 * halfLastBit, 1.0L + 0x1p-62L);  // ... up here
  volatile Real third = one / 3.0L;
  EXPECT_EQ(third, 0xAAAAAAAAAAAAAAABp-65L);  // rounded to nearest, not towards zero
}

}  // namespace
