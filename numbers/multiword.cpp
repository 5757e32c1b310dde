/*
 * Works on little-endian 64-bit limb numbers in storage the caller owns. A table of squared powers
 * of five, built at compile time, feeds the multiplication by 5^k, which alternates between two
 * buffers. Products are trimmed, because the division counts the leading zeros of the divisor's
 * top limb and so needs it to be nonzero. The division consumes its dividend and leaves the scaled
 * remainder there for the comparison with half the divisor.
 */
#include "numbers/multiword.h"

#include <cstring>

#include "base/shutdown.h"

namespace multiword {

namespace {

void Fault(const char* what) { RunTimeFault(FaultRangeCheck, what); }

// The powers 5^(2^i), i = 0 to 12, built at compile time by squaring.
constexpr int Pow5Entries = 13;
// The trimmed powers take 306 limbs. The last squaring starts at limb 157 and writes 2 * 75 = 150
// limbs before trimming, so it needs room up to 307.
constexpr int Pow5TableLimbs = 320;
struct Pow5Table {
  u64 limb[Pow5TableLimbs];
  int start[Pow5Entries];
  int size[Pow5Entries];
};

constexpr Pow5Table BuildPow5Table() {
  Pow5Table t{};
  t.limb[0] = 5;
  t.start[0] = 0;
  t.size[0] = 1;
  int next = 1;
  for (int e = 1; e < Pow5Entries; ++e) {
    const int from = t.start[e - 1];
    const int n = t.size[e - 1];
    u64* out = t.limb + next;
    MultiplyLimbs(t.limb + from, n, t.limb + from, n, out);
    int size = 2 * n;
    while (out[size - 1] == 0) --size;
    t.start[e] = next;
    t.size[e] = size;
    next += size;
  }
  return t;
}

constexpr Pow5Table Pow5 = BuildPow5Table();
static_assert(Pow5.start[Pow5Entries - 1] + Pow5.size[Pow5Entries - 1] <= Pow5TableLimbs);

}  // namespace

void Trim(Big& a) {
  while (a.size > 0 && a.limb[a.size - 1] == 0) a.size = a.size - 1;
}

void Multiply(const u64* a, int aSize, const u64* b, int bSize, Big& out) {
  // The check uses the untrimmed length, since MultiplyLimbs writes that many limbs even when the
  // top one turns out zero.
  if (aSize + bSize > MaxLimbs) Fault("cifre decimali: prodotto troppo lungo");
  MultiplyLimbs(a, aSize, b, bSize, out.limb);
  out.size = aSize + bSize;
  Trim(out);
}

void TimesPow5(u64 m, int k, Big& out, Big& scratch) {
  out.limb[0] = m;
  out.size = 1;
  Big* acc = &out;
  Big* other = &scratch;
  for (int e = 0; e < Pow5Entries; ++e) {
    // Each set bit of k costs one product: k = 5 multiplies by 5^1, then by 5^4. The buffers swap
    // because a product cannot overwrite its operand; an odd number of products ends in scratch
    // and is copied back.
    if ((k & (1 << e)) == 0) continue;
    Multiply(acc->limb, acc->size, Pow5.limb + Pow5.start[e], Pow5.size[e], *other);
    Big* t = acc;
    acc = other;
    other = t;
  }
  if (acc != &out) {
    std::memcpy(out.limb, acc->limb, sizeof(u64) * static_cast<std::size_t>(acc->size));
    out.size = acc->size;
  }
}

u128 BitsFrom(const Big& a, int start) {
  const int first = start / 64;
  const int shift = start % 64;
  const u64 l0 = first < a.size ? a.limb[first] : 0;
  const u64 l1 = first + 1 < a.size ? a.limb[first + 1] : 0;
  const u64 l2 = first + 2 < a.size ? a.limb[first + 2] : 0;
  const u128 low = (static_cast<u128>(l1) << 64) | l0;
  // Without this return the shift below would be by 128, which is undefined. For start = 70 the
  // shift is 6: 122 bits come from limbs 1 and 2, the top 6 from limb 3.
  if (shift == 0) return low;
  return (low >> shift) | (static_cast<u128>(l2) << (128 - shift));
}

bool AnyBitBelow(const Big& a, int end) {
  const int whole = end / 64;
  for (int i = 0; i < whole && i < a.size; ++i)
    if (a.limb[i] != 0) return true;
  const int rest = end % 64;
  return rest != 0 && whole < a.size && (a.limb[whole] & ((u64{1} << rest) - 1)) != 0;
}

// Long division on 64-bit limbs (normalised divisor, two-limb trial quotients).
Quotient Divide(Big& u, const Big& v) {
  const int n = v.size;
  // Scaling both operands by 2^shift sets the divisor's top bit and leaves the quotient unchanged.
  const int shift = __builtin_clzll(v.limb[n - 1]);
  u64 vn[MaxLimbs];
  for (int i = n - 1; i > 0; --i) vn[i] = (v.limb[i] << shift) | (shift != 0 ? v.limb[i - 1] >> (64 - shift) : 0);
  vn[0] = v.limb[0] << shift;
  if (u.size + 1 > MaxLimbs) Fault("cifre decimali: dividendo troppo lungo");
  u64* un = u.limb;  // normalised in place, one limb longer
  un[u.size] = shift != 0 ? un[u.size - 1] >> (64 - shift) : 0;
  // Runs from the top down so that each limb still finds its lower neighbour unshifted.
  for (int i = u.size - 1; i > 0; --i) un[i] = (un[i] << shift) | (shift != 0 ? un[i - 1] >> (64 - shift) : 0);
  un[0] = un[0] << shift;
  const int m = u.size - n;  // quotient limbs: m + 1
  if (m < 0 || m > 3) Fault("cifre decimali: quoziente fuori scala");
  u64 q[4] = {0, 0, 0, 0};
  const u128 base = static_cast<u128>(1) << 64;
  for (int j = m; j >= 0; --j) {
    u128 qhat;
    if (n == 1) {
      const u128 top = (static_cast<u128>(un[j + 1]) << 64) | un[j];
      qhat = top / vn[0];
    } else {
      const u128 top = (static_cast<u128>(un[j + n]) << 64) | un[j + n - 1];
      qhat = top / vn[n - 1];
      u128 rhat = top - qhat * vn[n - 1];
      // Testing qhat >= base first keeps the product after it within 128 bits.
      while (qhat >= base || qhat * vn[n - 2] > ((rhat << 64) | un[j + n - 2])) {
        qhat = qhat - 1;
        rhat = rhat + vn[n - 1];
        if (rhat >= base) break;
      }
    }
    // un[j .. j+n] -= qhat * vn
    u64 carry = 0;
    u64 borrow = 0;
    const u64 qd = static_cast<u64>(qhat);
    for (int i = 0; i < n; ++i) {
      const u128 p = static_cast<u128>(qd) * vn[i] + carry;
      carry = static_cast<u64>(p >> 64);
      const u64 low = static_cast<u64>(p);
      const u64 cur = un[i + j];
      const u64 d1 = cur - low;
      const u64 b1 = cur < low ? 1 : 0;
      const u64 d2 = d1 - borrow;
      const u64 b2 = d1 < borrow ? 1 : 0;
      un[i + j] = d2;
      // At most 1: when cur < low, d1 is nonzero and cannot borrow again.
      borrow = b1 + b2;
    }
    const u64 cur = un[j + n];
    const u128 taken = static_cast<u128>(carry) + borrow;
    un[j + n] = static_cast<u64>(static_cast<u128>(cur) - taken);
    u64 digit = qd;
    if (static_cast<u128>(cur) < taken) {
      // qhat was one too large: add the divisor back. Only ever at the last
      // quotient limb: at the upper one the dividend has no bit below the
      // three limbs the trial digit comes from, and no value makes that digit
      // too large (tools/exact_digits.py addbackupper solves for one).
      digit = digit - 1;
      u64 c = 0;
      for (int i = 0; i < n; ++i) {
        const u128 t = static_cast<u128>(un[i + j]) + vn[i] + c;
        un[i + j] = static_cast<u64>(t);
        c = static_cast<u64>(t >> 64);
      }
      // The carry cancels the wrapped top limb, bringing it back to 0.
      un[j + n] = un[j + n] + c;
    }
    q[j] = digit;
  }
  if (q[2] != 0 || q[3] != 0) Fault("cifre decimali: quoziente fuori scala");
  Quotient result{(static_cast<u128>(q[1]) << 64) | q[0], 0, true};
  // The remainder is un[0 .. n-1] (scaled like vn): compare 2r with vn.
  for (int i = 0; i < n; ++i)
    if (un[i] != 0) result.remainderZero = false;
  // With the top bit set, 2r exceeds any n-limb divisor, and doubling would lose that bit.
  if ((un[n - 1] >> 63) != 0) {
    result.halfComparison = 1;
  } else {
    result.halfComparison = 0;
    // The highest differing limb decides. For 6 / 4 the scaled remainder is 2^62 and the divisor
    // 2^63, so the doubled value is equal and the result stays 0.
    for (int i = n - 1; i >= 0 && result.halfComparison == 0; --i) {
      const u64 twice = (un[i] << 1) | (i > 0 ? un[i - 1] >> 63 : 0);
      if (twice != vn[i]) result.halfComparison = twice > vn[i] ? 1 : -1;
    }
  }
  return result;
}

}  // namespace multiword
