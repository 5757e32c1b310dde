#!/usr/bin/env python3
"""Exact digit strings of 80-bit Reals, for the hard-case tables of
numbers/digits_exact_test.cpp.

Everything here is Python integer arithmetic: nothing is ever rounded except by
the two rules written out below (the nearest Real to a rational, ties to even;
the 21 significant digits, ties to even). No library conversion of a floating
value is used.

  tools/exact_digits.py powers
      every power of ten 10^p whose nearest Real lies below it and whose 21-digit
      string is "1" with E = p + 1 (the rounding carries through 21 nines), over
      the whole range of Real; and the powers of the short paths' range
      (E from -6 to 21), where no Real gives such a carry.
  tools/exact_digits.py addback
      values m x 2^q (64-bit m, top bit set) whose long division m x 2^(q-k) / 5^k
      (the multi-word path of values above 10^21) takes the add-back step: the
      trial quotient digit, corrected on the top two limbs of the divisor, is
      still one too large. Found by solving a linear congruence, then checked
      by a limb-by-limb model of the division.
  tools/exact_digits.py addbackupper
      that no value takes the add-back step at the upper limb of the two-limb
      quotient, only at the last: an exhaustive solution of the linear
      congruence that such a value needs, binade by binade.
  tools/exact_digits.py digits BIASED SIGNIFICAND
      the 21-digit string of one encoding (the significand in hexadecimal).

Each table row is printed as the C++ initialiser the test holds; the distances
printed in the comments of the short paths' rows are rounded for reading.
"""

import sys

BIAS = 16383
TOP_BIASED = 0x7FFE  # the largest finite biased exponent
LIMB = 1 << 64
TEN21 = 10**21


def value(biased, m):
    """The exact value of an encoding as (numerator, denominator)."""
    q = (biased if biased != 0 else 1) - BIAS - 63
    return (m << q, 1) if q >= 0 else (m, 1 << -q)


def nearest_real(num, den):
    """The Real nearest to num/den > 0 (ties to even, subnormals included):
    (biased exponent, significand), or None when it is 0 or beyond the range."""
    # t with 2^t <= num/den < 2^(t+1)
    t = num.bit_length() - den.bit_length()
    if (num << max(-t, 0)) < (den << max(t, 0)):
        t -= 1
    q = max(t - 63, 1 - BIAS - 63)  # the scale of the last significand bit
    # m = num / den / 2^q, rounded to nearest, ties to even
    a, b = (num, den << q) if q >= 0 else (num << -q, den)
    m, r = divmod(a, b)
    if 2 * r > b or (2 * r == b and m & 1):
        m += 1
    if m == LIMB:  # the rounding carried into the next binade
        m, q = m >> 1, q + 1
    if m == 0:
        return None
    biased = q + BIAS + 63 if m >> 63 else 0
    if biased > TOP_BIASED:
        return None
    return biased, m


def decimal_exponent(num, den):
    """E with 10^(E-1) <= num/den < 10^E."""
    e = (num.bit_length() - den.bit_length()) * 30103 // 100000
    def at_least(k):  # num/den >= 10^k
        return num * 10**max(-k, 0) >= den * 10**max(k, 0)
    while at_least(e):
        e += 1
    while not at_least(e - 1):
        e -= 1
    return e


def digits21(num, den):
    """The digit string of num/den > 0: (digits without trailing zeros, E)."""
    e = decimal_exponent(num, den)
    k = e - 21  # N = num / den / 10^k has 21 digits before its point
    a, b = (num, den * 10**k) if k >= 0 else (num * 10**-k, den)
    n, r = divmod(a, b)
    if 2 * r > b or (2 * r == b and n & 1):
        n += 1
    if n == TEN21:
        n, e = TEN21 // 10, e + 1
    return str(n).rstrip("0"), e


def powers():
    """The powers of ten whose nearest Real lies below them, 21 nines and more."""
    print("// 10^p whose nearest Real lies below 10^p and reads \"1\", E = p + 1")
    print("// {p, biased exponent, significand}")
    found = 0
    for p in range(-4960, 4940):
        num, den = (10**p, 1) if p >= 0 else (1, 10**-p)
        r = nearest_real(num, den)
        if r is None:
            continue
        vnum, vden = value(*r)
        if vnum * den >= num * vden:
            continue  # not below 10^p
        s, e = digits21(vnum, vden)
        if s == "1" and e == p + 1:
            found += 1
            print("{%d, 0x%04X, 0x%016Xu}," % (p, r[0], r[1]))
    print("// %d powers" % found)
    # The short paths (E from -6 to 21): the Real just below each 10^E. A carry
    # to 10^21 needs one within 5 x 10^(E-22) below 10^E; none is.
    print("// the Real just below 10^E, E from -6 to 21: {biased exponent, significand, \"digits\", E}")
    for e in range(-6, 22):
        num, den = (10**e, 1) if e >= 0 else (1, 10**-e)
        biased, m = nearest_real(num, den)
        vnum, vden = value(biased, m)
        if vnum * den >= num * vden:  # the nearest is not below: take the one before
            m -= 1
            if m >> 63 == 0:
                m, biased = LIMB - 1, biased - 1
            vnum, vden = value(biased, m)
        s, got = digits21(vnum, vden)
        # how far below 10^E, in units of 10^(E-22): a carry needs 5 or less
        gap = num * vden - vnum * den
        gap_units = gap * 10**max(22 - e, 0) / (den * vden * 10**max(e - 22, 0))
        print('{0x%04X, 0x%016Xu, "%s", %d},  // %.1f x 10^(E-22) below 10^%d'
              % (biased, m, s, got, gap_units, e))


# ---- A model of the long division of the multi-word path ----

def limbs(x):
    out = []
    while x:
        out.append(x & (LIMB - 1))
        x >>= 64
    return out


def model_division(u, v):
    """The long division of the multi-word path on u / v, limb by limb as the
    program does it (normalising shift, trial digits from two limbs corrected
    on the next, subtraction with borrows, add-back): the rare steps taken, as
    (quotient digit j, what), and the quotient, checked against u // v. An
    "equal limb" is a limb of the partial remainder equal to the limb of the
    product taken from it, with a borrow coming in (the borrow goes on)."""
    vl = limbs(v)
    n = len(vl)
    shift = 64 - vl[-1].bit_length()
    vn = limbs(v << shift)
    size = len(limbs(u))
    un = limbs(u << shift)
    un += [0] * (size + 1 - len(un))  # one limb longer than u
    m = size - n
    events = []
    q = [0] * (m + 1)
    mask = LIMB - 1
    for j in range(m, -1, -1):
        top = (un[j + n] << 64) | un[j + n - 1]
        qhat = top // vn[n - 1]
        if n > 1:
            rhat = top - qhat * vn[n - 1]
            while qhat >= LIMB or qhat * vn[n - 2] > ((rhat << 64) | un[j + n - 2]):
                qhat -= 1
                rhat += vn[n - 1]
                if rhat >= LIMB:
                    break
        carry = 0
        borrow = 0
        for i in range(n):
            p = qhat * vn[i] + carry
            carry = p >> 64
            low = p & mask
            cur = un[i + j]
            d1 = (cur - low) & mask
            b1 = 1 if cur < low else 0
            b2 = 1 if d1 < borrow else 0
            if b2:
                events.append((j, "borrow through an equal limb %d" % i))
            un[i + j] = (d1 - borrow) & mask
            borrow = b1 + b2
        cur = un[j + n]
        taken = carry + borrow
        un[j + n] = (cur - taken) & mask
        digit = qhat
        if cur < taken:
            events.append((j, "add-back"))
            digit -= 1
            c = 0
            for i in range(n):
                t = un[i + j] + vn[i] + c
                un[i + j] = t & mask
                c = t >> 64
            un[j + n] = (un[j + n] + c) & mask
        q[j] = digit
    quotient = sum(q[j] << (64 * j) for j in range(m + 1))
    remainder = sum(un[i] << (64 * i) for i in range(n)) >> shift
    assert quotient == u // v and remainder == u % v
    return events, quotient


def least_multiplier(a, mod, low, high):
    """The least x >= 0 with low <= (a * x) % mod <= high (0 <= low <= high < mod),
    or None: a Euclid-like descent on the modulus."""
    a %= mod
    if low == 0:
        return 0
    if a == 0:
        return None
    x = -(-low // a)
    if a * x <= high:
        return x
    # a * x - mod * y lands in [low, high]: find the least y first.
    y = least_multiplier(mod % a, a, (-high) % a, (-low) % a)
    if y is None:
        return None
    return -(-(low + mod * y) // a)


def multipliers_in(a, mod, low, high, start, end):
    """The least x in [start, end) with (a * x) % mod in [low, high], or None."""
    offset = (a * start) % mod
    lo, hi = (low - offset) % mod, (high - offset) % mod
    ranges = [(lo, hi)] if lo <= hi else [(lo, mod - 1), (0, hi)]
    best = None
    for l, h in ranges:
        t = least_multiplier(a, mod, l, h)
        if t is not None and start + t < end and (best is None or t < best):
            best = t
    return None if best is None else start + best


def estimate(m, q):
    bits = m.bit_length() + q
    return ((bits - 1) * 1292913986 >> 32) + 1


def addback():
    """Values above 10^77 (a divisor 5^k of three limbs or more: with two, the
    corrected trial digit is exact) whose division takes the add-back step at
    its last quotient digit: from each of the k in the list on, the first k that
    has such values, with all of its binades that do (divisors of 3 to 6, 37, 91
    and 178 limbs; for k = 126 one value lies a decade above the estimate, a
    quotient of 22 digits)."""
    print("// m x 2^q whose division by 5^k takes the add-back step")
    print("// {biased exponent, significand, \"digits\", E}, k, limbs of 5^k (an equal-limb borrow too)")
    for first in (56, 84, 112, 126, 140, 1000, 2500, 4880):
        for k in range(first, 4912):
            found = False
            v = 5**k
            shift = (64 - v.bit_length() % 64) % 64
            vn = v << shift
            n = (vn.bit_length() + 63) // 64
            low_part = vn % (1 << (64 * (n - 2)))
            for q in range(int((k + 21) * 3.3219) - 70, int((k + 21) * 3.3219) - 50):
                if estimate(1 << 63, q) != k + 21 or q + 63 + BIAS > TOP_BIASED:
                    continue
                # U = m x 2^(q - k + shift); its last digit takes the add-back
                # when U mod vn >= vn - (q0 + 1) x low_part, q0 the last quotient
                # limb: U just below a multiple of vn. Ask for the gap that a q0
                # of 2^63 allows, then check with the model.
                c = pow(2, q - k + shift, vn)
                gap = (1 << 63) * low_part
                m = multipliers_in(c, vn, vn - gap, vn - 1, 1 << 63, LIMB)
                if m is None:
                    continue
                events, _ = model_division(m << (q - k), v)
                if not any(what == "add-back" for _, what in events):
                    continue
                biased = q + BIAS + 63
                s, e = digits21(*value(biased, m))
                equal = any(what != "add-back" for _, what in events)
                print('{0x%04X, 0x%016Xu, "%s", %d},  // k = %d, %d limbs%s'
                      % (biased, m, s, e, k, n, ", equal-limb borrow" if equal else ""))
                found = True
            if found:
                break


def addback_upper():
    """That no value takes the add-back step at the upper quotient limb (j = 1),
    only ever at the last one (j = 0). The quotient N lies in [2^64, 2^74), so
    the digit of limb 2, if there is one, is 0 and the first digit taken is
    q1 = N >> 64, below 2^10. Up to that step nothing has been subtracted, and
    the dividend m x 2^(q-k), normalised, has no bit in the n - 1 limbs below
    the step's three top limbs: their value is U3 = m x 2^c with a c fixed by
    the binade. The trial digit corrected on the divisor's top two limbs V2 is
    qhat = floor(U3 / V2), and it is one too large (the add-back) only when
    qhat x (the divisor's lower limbs) > (U3 - qhat x V2) x 2^(64(n-2)), so
    only when U3 mod V2 < qhat. For every binade of a divisor of three limbs or
    more (with one or two limbs the corrected digit is exact) the congruence
    m x 2^c mod V2 <= max qhat is solved for m in [2^63, 2^64): no m has it.
    Every solution, were there one, would be checked by the model of the
    division. Prints the binades searched and the values found (none)."""
    searched = 0
    for biased in range(1, TOP_BIASED + 1):
        q = biased - BIAS - 63
        k = estimate(1 << 63, q) - 21
        assert estimate(LIMB - 1, q) - 21 == k  # one k for the whole binade
        v = 5**k
        n = len(limbs(v)) if k > 0 else 0
        if n < 3:
            continue
        twos = q - k
        shift = 64 - limbs(v)[-1].bit_length()
        vn = v << shift
        top_two = vn >> (64 * (n - 2))
        c = twos + shift - 64 * (n - 1)  # U3 = m x 2^c, the bits below all 0
        assert 0 <= c <= 128
        largest_qhat = ((LIMB - 1) << c) // top_two
        assert largest_qhat < 1 << 10
        start = 1 << 63
        while True:
            m = multipliers_in(1 << c, top_two, 0, largest_qhat, start, LIMB)
            if m is None:
                break
            events, _ = model_division(m << twos, v)
            if any(what == "add-back" and j >= 1 for j, what in events):
                print("{0x%04X, 0x%016Xu},  // an add-back at the upper limb" % (biased, m))
            start = m + 1
        searched += 1
    print("// %d binades searched (divisors of 3 or more limbs)" % searched)


def main(argv):
    if len(argv) >= 2 and argv[1] == "powers":
        powers()
    elif len(argv) >= 2 and argv[1] == "addback":
        addback()
    elif len(argv) >= 2 and argv[1] == "addbackupper":
        addback_upper()
    elif len(argv) == 4 and argv[1] == "digits":
        s, e = digits21(*value(int(argv[2], 0), int(argv[3], 16)))
        print('"%s", %d' % (s, e))
    else:
        print(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.setrecursionlimit(100000)  # the descent of least_multiplier on divisors of 11000 bits
    sys.exit(main(sys.argv))
