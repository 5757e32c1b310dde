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
  Divide(Add(product, MakeNatural(7)), a, &q, &r);
  EXPECT_EQ(Compare(q, b), 0);
  EXPECT_EQ(Decimal(r), "7");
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

// The five-node worked example solved exactly gives its printed forces with
// no remainder and leaves every node with no residual.
TEST(ExactArithmetic, TheFiveNodeExampleSolvesExactly) {
  std::vector<ExactNode> nodes = {
      {R(0), R(0), R(0), R(0)},      {R(3, 2), R(2), R(3), R(-12)}, {R(3), R(0), R(0), R(0)},
      {R(9, 2), R(2), R(0), R(-12)}, {R(6), R(0), R(0), R(0)},
  };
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
