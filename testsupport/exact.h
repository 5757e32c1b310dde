#pragma once
// Exact arithmetic for the tests: non-negative big integers, signed rationals
// in lowest terms, and a truss solved with them. Slow and simple; nothing is
// ever rounded.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace exact {

// A non-negative integer: 32-bit limbs, least significant first, no leading
// zero limbs (zero has none).
struct Natural {
  std::vector<std::uint32_t> limbs;
};

Natural MakeNatural(std::uint64_t v);
Natural MakeNatural128(unsigned __int128 v);
bool IsZero(const Natural& a);
// The number of bits (0 for zero); bit i, 0 the lowest (false above the top);
// the low 128 bits.
std::size_t BitLength(const Natural& a);
bool Bit(const Natural& a, std::size_t i);
unsigned __int128 Low128(const Natural& a);
int Compare(const Natural& a, const Natural& b);  // -1, 0, 1
Natural Add(const Natural& a, const Natural& b);
Natural Subtract(const Natural& a, const Natural& b);  // requires a >= b
Natural Multiply(const Natural& a, const Natural& b);
Natural Power(std::uint64_t base, unsigned exponent);    // base^exponent
Natural ShiftLeft(const Natural& a, std::size_t bits);   // a * 2^bits
Natural ShiftRight(const Natural& a, std::size_t bits);  // floor(a / 2^bits)
// Quotient and remainder; b must not be zero.
void Divide(const Natural& a, const Natural& b, Natural* quotient, Natural* remainder);
Natural Gcd(Natural a, Natural b);
std::string Decimal(const Natural& a);
long double Approximate(const Natural& a);

// A rational number num / den in lowest terms, den > 0; zero is 0 / 1.
struct Rational {
  bool negative = false;
  Natural num;
  Natural den = MakeNatural(1);
};

Rational MakeRational(std::int64_t numerator, std::int64_t denominator = 1);
// A decimal text such as "-13.750" or "29994.000"; false when it is not one.
bool ParseDecimal(std::string_view text, Rational* value);
Rational operator+(const Rational& a, const Rational& b);
Rational operator-(const Rational& a);
Rational operator-(const Rational& a, const Rational& b);
Rational operator*(const Rational& a, const Rational& b);
Rational operator/(const Rational& a, const Rational& b);  // b must not be zero
bool IsZero(const Rational& a);
int Compare(const Rational& a, const Rational& b);
Rational Abs(const Rational& a);
long double Approximate(const Rational& a);
std::string Text(const Rational& a);  // "num/den"

// A truss of the program's strip shape solved exactly: reactions from the
// loads, bar forces by the joint sweep in bar order, residuals. The length of
// every bar must be rational (for example 3-4-5 panels): *inexact is set when
// one is not.
struct ExactNode {
  Rational x, y, px, py;
};
struct ExactSolution {
  Rational rollerFy, hingeFx, hingeFy;
  std::vector<Rational> barForces;  // bar k at index k - 1
  bool allResidualsZero = false;
  bool inexact = false;
};
ExactSolution SolveExactly(std::vector<ExactNode> nodes, int hinge, int roller);

}  // namespace exact
