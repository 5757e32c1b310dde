// The exact arithmetic of the tests checked on values worked out by hand: it
// is the yardstick of the accuracy tests, so it must be right itself.

#include "testsupport/exact.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace exact {
namespace {

Rational R(std::int64_t numerator, std::int64_t denominator = 1) { return MakeRational(numerator, denominator); }

TEST(ExactArithmetic, BigProductsQuotientsAndFractionsAreExact) {
  // (2^64 + 1)(2^64 - 1) = 2^128 - 1
  Natural a = Add(MakeNatural(~0ull), MakeNatural(2));
  Natural b = MakeNatural(~0ull);
  Natural product = Multiply(a, b);
  EXPECT_EQ(Decimal(product), "340282366920938463463374607431768211455");
  Natural q, r;
  // product is a times b, and 7 is below a, so the division must give back b with remainder 7. a
  // takes three limbs, so Divide works bit by bit here.
  Divide(Add(product, MakeNatural(7)), a, &q, &r);
  EXPECT_EQ(Compare(q, b), 0);
  EXPECT_EQ(Decimal(r), "7");
  // gcd(6ab, 4a) is 2a times gcd(3b, 2), and 3b is odd because b = 2^64 - 1 is, so the answer is
  // 2a.
  EXPECT_EQ(Decimal(Gcd(Multiply(product, MakeNatural(6)), Multiply(a, MakeNatural(4)))),
            Decimal(Multiply(a, MakeNatural(2))));

  EXPECT_EQ(Text(R(1, 3) + R(1, 6)), "1/2");
  EXPECT_EQ(Text(R(-3, 4) * R(8, 9)), "-2/3");
  EXPECT_EQ(Text(R(3, 5) / R(-4, 5)), "-3/4");
  EXPECT_EQ(Text(R(1, 10) - R(1, 10)), "0/1");
  Rational parsed;
  ASSERT_TRUE(ParseDecimal("-13.750", &parsed));
  EXPECT_EQ(Text(parsed), "-55/4");
  ASSERT_TRUE(ParseDecimal("29994.000", &parsed));
  EXPECT_EQ(Text(parsed), "29994/1");
  EXPECT_FALSE(ParseDecimal("1,5", &parsed));
  EXPECT_EQ(Compare(R(-1, 1000), R(0)), -1);
}

// The bit-level operations, across limb boundaries and at the ends.
TEST(ExactArithmetic, ShiftsBitsPowersAndDigitsOfNaturals) {
  const unsigned __int128 one = 1;
  const unsigned __int128 x = (static_cast<unsigned __int128>(0x0123456789ABCDEFull) << 64) | 0xFEDCBA9876543210ull;
  const Natural all = MakeNatural128(~static_cast<unsigned __int128>(0));  // 2^128 - 1
  EXPECT_EQ(Decimal(all), "340282366920938463463374607431768211455");
  EXPECT_EQ(BitLength(all), 128u);
  EXPECT_TRUE(Low128(all) == ~static_cast<unsigned __int128>(0));
  EXPECT_TRUE(Low128(MakeNatural128(x)) == x);
  EXPECT_TRUE(IsZero(MakeNatural128(0)));
  EXPECT_EQ(BitLength(MakeNatural(0)), 0u);
  EXPECT_EQ(BitLength(MakeNatural(1)), 1u);

  const Natural big = ShiftLeft(MakeNatural(1), 100);
  EXPECT_EQ(Decimal(big), "1267650600228229401496703205376");
  EXPECT_EQ(BitLength(big), 101u);
  EXPECT_TRUE(Bit(big, 100));
  EXPECT_FALSE(Bit(big, 99));
  EXPECT_FALSE(Bit(big, 1000));
  // Zero must come back with no limbs, although a shift by 40 would otherwise put a zero limb
  // below it.
  EXPECT_TRUE(IsZero(ShiftLeft(MakeNatural(0), 40)));
  // The low 128 bits of x * 2^32: the top limb of x is dropped.
  EXPECT_TRUE(Low128(ShiftLeft(MakeNatural128(x), 32)) == x << 32);
  // The product needs 185 bits, more than Low128 can show, so the whole values are compared.
  EXPECT_EQ(Compare(ShiftLeft(MakeNatural128(x), 64), Multiply(MakeNatural128(x), MakeNatural128(one << 64))), 0);

  // x has 121 bits: a shift by 120 leaves 1 and by 121 nothing. 32 and 64 move whole limbs, 37 one
  // limb and five bits, and 500 starts past the last limb; its 0 is written out because shifting a
  // 128-bit integer by 500 is undefined.
  const struct {
    std::size_t bits;
    unsigned __int128 expected;
  } rights[] = {
      {0, x},          {1, x >> 1},     {32, x >> 32}, {37, x >> 37}, {64, x >> 64},
      {100, x >> 100}, {120, x >> 120}, {121, 0},      {500, 0},
  };
  for (const auto& r : rights) {
    SCOPED_TRACE(r.bits);
    const Natural shifted = ShiftRight(MakeNatural128(x), r.bits);
    EXPECT_TRUE(Low128(shifted) == r.expected);
    // Low128 would miss stray bits above the lowest 128; the length would not.
    EXPECT_EQ(BitLength(shifted), BitLength(MakeNatural128(r.expected)));
  }

  // 5^55 < 2^128 < 5^56; 3^81.
  EXPECT_EQ(Decimal(Power(5, 55)), "277555756156289135105907917022705078125");
  EXPECT_EQ(BitLength(Power(5, 55)), 128u);
  EXPECT_EQ(BitLength(Power(5, 56)), 131u);
  EXPECT_EQ(Decimal(Power(3, 81)), "443426488243037769948249630619149892803");
  EXPECT_EQ(Decimal(Power(7, 0)), "1");
  // Decimal digits in groups of nine: inner groups keep their zeros.
  EXPECT_EQ(Decimal(MakeNatural(0)), "0");
  EXPECT_EQ(Decimal(MakeNatural(999999999)), "999999999");
  EXPECT_EQ(Decimal(MakeNatural(1000000000)), "1000000000");
  // This is 10^18 + 7, so the groups are 7, 0 and 1: the middle one must still print nine zeros.
  EXPECT_EQ(Decimal(MakeNatural(1000000000000000007ull)), "1000000000000000007");
  EXPECT_EQ(Decimal(Power(10, 40)), "1" + std::string(40, '0'));
}

// The five-node worked example solved exactly gives its printed forces with
// no remainder and leaves every node with no residual.
TEST(ExactArithmetic, TheFiveNodeExampleSolvesExactly) {
  // The sloping bars have sides 3/2 and 2, so length 5/2, and the horizontal ones are 3 long:
  // every length is rational.
  std::vector<ExactNode> nodes = {
      {R(0), R(0), R(0), R(0)},      {R(3, 2), R(2), R(3), R(-12)}, {R(3), R(0), R(0), R(0)},
      {R(9, 2), R(2), R(0), R(-12)}, {R(6), R(0), R(0), R(0)},
  };
  // Moments about node 1 are 18 + 54 from the two loads of -12 and 6 from the 3 acting at height
  // 2; 78 over the span of 6 gives the roller 13.
  ExactSolution s = SolveExactly(nodes, 1, 5);
  ASSERT_FALSE(s.inexact);
  EXPECT_TRUE(s.allResidualsZero);
  EXPECT_EQ(Text(s.rollerFy), "13/1");
  EXPECT_EQ(Text(s.hingeFx), "-3/1");
  EXPECT_EQ(Text(s.hingeFy), "11/1");
  std::vector<std::string> forces;
  for (const Rational& f : s.barForces) forces.push_back(Text(f));
  EXPECT_EQ(forces, (std::vector<std::string>{"-55/4", "45/4", "-5/4", "-21/2", "5/4", "39/4", "-65/4"}));
}

}  // namespace
}  // namespace exact
