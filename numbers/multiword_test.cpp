// The multi-word integers on their own, against the tests' exact big
// integers: products, powers of five at every bit of the exponent, bit fields
// and the long division with its remainder's comparison with half the divisor.
#include "numbers/multiword.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <random>

#include "testsupport/exact.h"

namespace {

using multiword::Big;
using multiword::u128;
using multiword::u64;

exact::Natural ToNatural(const Big& a) {
  exact::Natural n = exact::MakeNatural(0);
  for (int i = a.size - 1; i >= 0; --i) n = exact::Add(exact::ShiftLeft(n, 64), exact::MakeNatural(a.limb[i]));
  return n;
}

// The limbs of n (below 2^(64 * MaxLimbs)).
void FromNatural(const exact::Natural& n, Big& a) {
  a.size = 0;
  exact::Natural rest = n;
  while (!exact::IsZero(rest)) {
    a.limb[a.size++] = static_cast<u64>(exact::Low128(rest));
    rest = exact::ShiftRight(rest, 64);
  }
}

// Big is large: the tests keep theirs out of the stack.
Big first, second, result, scratch;

// a's limbs, the lowest first.
void SetLimbs(std::initializer_list<u64> limbs, Big& a) {
  a.size = 0;
  for (const u64 limb : limbs) a.limb[a.size++] = limb;
}

// The long division of first by second, checked against the exact one.
multiword::Quotient DivideAsExact() {
  const exact::Natural u = ToNatural(first);
  const exact::Natural v = ToNatural(second);
  exact::Natural q, r;
  exact::Divide(u, v, &q, &r);
  const multiword::Quotient got = multiword::Divide(first, second);
  EXPECT_TRUE(got.n == exact::Low128(q));
  EXPECT_EQ(got.halfComparison, exact::Compare(exact::ShiftLeft(r, 1), v));
  EXPECT_EQ(got.remainderZero, exact::IsZero(r));
  return got;
}

TEST(Multiword, ProductsCarryAcrossEveryLimb) {
  const u64 all = ~u64{0};
  const u64 ones[3] = {all, all, all};
  multiword::Multiply(ones, 3, ones, 3, result);
  // (2^192 - 1)^2 = 2^384 - 2^193 + 1
  const exact::Natural expected = exact::Add(
      exact::Subtract(exact::ShiftLeft(exact::MakeNatural(1), 384), exact::ShiftLeft(exact::MakeNatural(1), 193)),
      exact::MakeNatural(1));
  EXPECT_EQ(exact::Compare(ToNatural(result), expected), 0);
  EXPECT_EQ(result.size, 6);
  // A zero limb on top is trimmed.
  const u64 small[1] = {3};
  multiword::Multiply(small, 1, small, 1, result);
  EXPECT_EQ(result.size, 1);
  EXPECT_EQ(result.limb[0], 9u);
}

TEST(Multiword, PowersOfFiveAtEveryBitOfTheExponent) {
  for (const int k : {0, 1, 2, 27, 28, 55, 64, 127, 128, 1000, 4095, 4096, 4951, 7000}) {
    for (const u64 m : {u64{1}, u64{0xCCCCCCCCCCCCCCCDu}, ~u64{0}}) {
      multiword::TimesPow5(m, k, result, scratch);
      const exact::Natural expected = exact::Multiply(exact::MakeNatural(m), exact::Power(5, static_cast<unsigned>(k)));
      EXPECT_EQ(exact::Compare(ToNatural(result), expected), 0) << "m = " << m << ", k = " << k;
    }
  }
}

TEST(Multiword, BitFieldsAndTheBitsBelow) {
  // 2^130 + 2^64 + 5
  first.size = 3;
  first.limb[0] = 5;
  first.limb[1] = 1;
  first.limb[2] = 4;
  EXPECT_EQ(multiword::BitsFrom(first, 0), (static_cast<u128>(1) << 64) | 5);
  EXPECT_EQ(multiword::BitsFrom(first, 64), (static_cast<u128>(4) << 64) | 1);
  EXPECT_EQ(multiword::BitsFrom(first, 2), (static_cast<u128>(1) << 62) | 1);  // the top bit goes past 128
  EXPECT_EQ(multiword::BitsFrom(first, 130), 1u);
  EXPECT_EQ(multiword::BitsFrom(first, 200), 0u);
  EXPECT_FALSE(multiword::AnyBitBelow(first, 0));
  EXPECT_TRUE(multiword::AnyBitBelow(first, 1));
  first.limb[0] = 4;
  EXPECT_FALSE(multiword::AnyBitBelow(first, 2));
  EXPECT_TRUE(multiword::AnyBitBelow(first, 3));
  first.limb[0] = 0;
  EXPECT_FALSE(multiword::AnyBitBelow(first, 64));
  EXPECT_TRUE(multiword::AnyBitBelow(first, 65));
}

// u = q * v + r with q below 2^128, r from 0 to v - 1: the quotient, and the
// sign of 2r - v, exact halves included.
TEST(Multiword, LongDivisionQuotientAndHalf) {
  std::mt19937_64 random(5150);
  int halves = 0;
  for (int round = 0; round < 3000; ++round) {
    // v of 1 to 40 limbs, its top limb anything from 1 up.
    const int limbs = 1 + static_cast<int>(random() % 40);
    exact::Natural v = exact::MakeNatural((random() >> (random() % 64)) | 1);
    for (int i = 1; i < limbs; ++i) v = exact::Add(exact::ShiftLeft(v, 64), exact::MakeNatural(random()));
    const u128 q = (static_cast<u128>(random() >> (random() % 64)) << 64) | random();
    exact::Natural r;
    const int pick = static_cast<int>(random() % 4);
    if (pick == 0) {
      r = exact::MakeNatural(0);
    } else if (pick == 1 && !exact::Bit(v, 0)) {
      r = exact::ShiftRight(v, 1);  // exactly half
    } else {
      r = exact::ShiftRight(exact::Multiply(v, exact::MakeNatural(random() >> 1)), 63);  // some value below v
      if (exact::Compare(r, v) >= 0) r = exact::Subtract(v, exact::MakeNatural(1));
    }
    const exact::Natural u = exact::Add(exact::Multiply(exact::MakeNatural128(q), v), r);
    FromNatural(u, first);
    FromNatural(v, second);
    const multiword::Quotient got = multiword::Divide(first, second);
    const int half = exact::Compare(exact::ShiftLeft(r, 1), v);
    halves += half == 0 ? 1 : 0;
    ASSERT_TRUE(got.n == q) << "round " << round;
    ASSERT_EQ(got.halfComparison, half) << "round " << round;
    ASSERT_EQ(got.remainderZero, exact::IsZero(r)) << "round " << round;
  }
  EXPECT_GT(halves, 100);
}

// The divisor added back after a trial digit one too large is added whole,
// its lowest limb and the carry out of it too: here the remainder is exactly
// half the divisor, and the quotient the largest that fits 128 bits.
TEST(Multiword, TheDivisorAddedBackIsAddedWhole) {
  const u64 top = u64{1} << 63;
  SetLimbs({top >> 1, top, (top >> 1) - 1, ~u64{0}, top}, first);
  SetLimbs({top, ~u64{0}, top}, second);
  const multiword::Quotient got = multiword::Divide(first, second);
  EXPECT_TRUE(got.n == ~static_cast<u128>(0));
  EXPECT_EQ(got.halfComparison, 0);
  EXPECT_FALSE(got.remainderZero);
}

// The correction of a trial quotient ends as soon as the trial remainder
// reaches the base (2^64): the next test would have to compare beyond 128
// bits, and the digit is then at most one too large. Here the remainder
// reaches exactly 2^64 after one correction, at the lower quotient limb; a
// second correction would make the digit one too small.
TEST(Multiword, ATrialRemainderOfExactlyTheBaseEndsTheCorrection) {
  SetLimbs({0x7fffffffffffffffu, 0x7ffffffffffffffeu, 2, 1}, first);
  SetLimbs({0x8000000000000000u, 0x8000000000000001u}, second);
  DivideAsExact();
}

// The case where the trial quotient, after its two-limb correction, is still
// one too large and the divisor is added back (the limbs of the classic
// example of that step, widened to 64 bits).
TEST(Multiword, LongDivisionAddsTheDivisorBack) {
  const u64 top = u64{1} << 63;
  SetLimbs({0, 0, top, top - 1}, first);
  SetLimbs({1, 0, top}, second);
  EXPECT_FALSE(DivideAsExact().remainderZero);
}

}  // namespace
