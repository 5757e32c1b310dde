#pragma once
// Multi-word natural numbers for the exact digit strings of numbers/digits.h:
// 64-bit limbs, least significant first, up to MaxLimbs of them, without
// allocation. Products, m times a power of five, bit fields and the long
// division whose quotient fits 128 bits. An operand or a result beyond the
// room is a range check fault (a fault of the program, never of the data).

#include <cstdint>

namespace multiword {

using u64 = std::uint64_t;
using u128 = unsigned __int128;

inline constexpr int MaxLimbs = 264;

struct Big {
  u64 limb[MaxLimbs];
  int size;  // limbs in use; limb[size - 1] is not 0 unless size is 0
};

// Drops the leading zero limbs.
void Trim(Big& a);

// out[0 .. aSize + bSize) = a * b, limb by limb (out is neither a nor b; a
// may be b). Also run at compile time, for the table of powers of five.
constexpr void MultiplyLimbs(const u64* a, int aSize, const u64* b, int bSize, u64* out) {
  for (int k = 0; k < aSize + bSize; ++k) out[k] = 0;
  for (int i = 0; i < aSize; ++i) {
    u64 carry = 0;
    for (int j = 0; j < bSize; ++j) {
      const u128 t = static_cast<u128>(a[i]) * b[j] + out[i + j] + carry;
      out[i + j] = static_cast<u64>(t);
      carry = static_cast<u64>(t >> 64);
    }
    out[i + bSize] = carry;
  }
}

// out = a * b (out is neither a nor b).
void Multiply(const u64* a, int aSize, const u64* b, int bSize, Big& out);

// out = m * 5^k, 0 <= k < 8192 (the product within MaxLimbs); scratch is room
// for the steps.
void TimesPow5(u64 m, int k, Big& out, Big& scratch);

// The 128 bits of a starting at bit `start`.
u128 BitsFrom(const Big& a, int start);

// Whether any of the bits below `end` is set.
bool AnyBitBelow(const Big& a, int end);

// floor(u / v), which must fit 128 bits, and how the remainder r compares
// with half of v. u is used up (normalised in place).
struct Quotient {
  u128 n;
  int halfComparison;  // sign of (2 * r - v)
  bool remainderZero;
};
Quotient Divide(Big& u, const Big& v);

}  // namespace multiword
