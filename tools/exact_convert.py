#!/usr/bin/env python3
"""Hard cases of the Real token conversion, for the tables of
numbers/convert_test.cpp.

Everything here is Python integer arithmetic; the only rounding is the one
written out in exact_digits.py (the Real nearest to a rational, ties to even).

  tools/exact_convert.py undecided
      tokens W e Q on which the 128-bit path of the fast conversion
      (ScaledByPowerOfTen in numbers/scaled_power_of_ten.h) cannot decide: the
      63 bits of its product P = Wn x T below the rounding bit are all ones,
      or all ones less one, the only products where the error of the truncated
      5^Q can carry into the rounding bit. W has up to 19 digits and Q lies
      within the table of powers of five, beyond the exact ones (Q below -27
      or above 55).
      For every such Q, every bit length of W and both lengths of P (192 bits,
      or 191 bits shifted left once), the least W is found by solving the
      linear congruence on those bits of P, then checked by a model of the
      path step by step. Printed: the first case of each kind (the length of
      P, all ones or all ones less one, whether the path, had it gone on,
      would round the wrong way, and the sign of Q), in the order of the
      search (Q from -350 up, W by bit length).
  tools/exact_convert.py onewordrest
      tokens W e Q, Q from 47 to 55 (exact powers of five, always on the
      128-bit path), whose product has its rounding bit set, an even
      significand and the bits below the rounding bit in one word only, the
      middle or the low one: the least W of each kind (the length of P, the
      word) for each Q. They round up; a rounding that missed the rest of
      either word would take them for ties and give the Real one unit below.
  tools/exact_convert.py token W Q
      the row of one token W e Q, and its kind.

Each row is printed as the C++ initialiser the test holds:
  {"token", biased exponent, significand},  // its kind
with the encoding of the Real nearest to the token's value.
"""

import sys

from exact_digits import LIMB, multipliers_in, nearest_real

POWER_MIN, POWER_MAX = -350, 350  # the table of powers of five
LAST_EXACT_POWER = 55  # 5^55 < 2^128 < 5^56
BELOW = (1 << 63) - 1  # the 63 bits under the rounding bit
LARGEST_W = 10**19 - 1


def power_of_five(q):
    """The table's entry for q: (T, F) with 5^q = (T + d) x 2^F, T of 128 bits
    (top bit set), 0 <= d < 1."""
    power = 5 ** abs(q)
    length = power.bit_length()
    if q >= 0:
        t = power >> (length - 128) if length > 128 else power << (128 - length)
        return t, length - 128
    return (1 << (length + 127)) // power, -(length + 127)


def product(w, q):
    """The product P = Wn x T of the 128-bit path, shifted left once when it has
    191 bits: (its length, its three words high, middle, low, the exponent with
    value = P x 2^(exponent - 128))."""
    t, f = power_of_five(q)
    shift = 64 - w.bit_length()
    p = (w << shift) * t
    exponent = f + q - shift + 128
    p_bits = 192
    if p >> 191 == 0:
        p, exponent, p_bits = p << 1, exponent - 1, 191
    return p_bits, p >> 128, (p >> 64) & (LIMB - 1), p & (LIMB - 1), exponent


def fast_path(w, q):
    """The 128-bit path on W x 10^Q as the program takes it: (decided, the
    encoding it gives or, when it stops, would have given, the length of P,
    the 63 bits below its rounding bit)."""
    p_bits, high, middle, low, exponent = product(w, q)
    exact = 0 <= q <= LAST_EXACT_POWER
    decided = exact or (middle & BELOW) < BELOW - 1
    significand = high
    rest = not exact or (middle & BELOW) != 0 or low != 0
    if middle >> 63 and (rest or significand & 1):
        significand += 1
        if significand == LIMB:
            significand, exponent = 1 << 63, exponent + 1
    return decided, (exponent + 63 + 16383, significand), p_bits, middle & BELOW


def nearest(w, q):
    return nearest_real(w * 10**q, 1) if q >= 0 else nearest_real(w, 10**-q)


def kind(w, q):
    """(decided, the kind of the case, the nearest Real's encoding)."""
    decided, would, p_bits, below = fast_path(w, q)
    near = nearest(w, q)
    ones = "all ones" if below == BELOW else "all ones less one" if below == BELOW - 1 else "not all ones"
    return decided, (p_bits, ones, would != near, q > 0), near


def row(w, q, k, near):
    p_bits, ones, wrong, _ = k
    return ('{"%de%d", 0x%04X, 0x%016Xull},  // %d-bit product, %s%s'
            % (w, q, near[0], near[1], p_bits, ones, ", would round wrong" if wrong else ""))


def undecided():
    print("// W e Q on which the 128-bit path cannot decide, the first of each kind")
    print('// {"token", biased exponent, significand of the nearest Real}')
    shown = set()
    for q in list(range(POWER_MIN, -27)) + list(range(LAST_EXACT_POWER + 1, POWER_MAX + 1)):
        t, _ = power_of_five(q)
        for length in range(1, 65):
            s = 64 - length
            start, end = 1 << (length - 1), min(1 << length, LARGEST_W + 1)
            if start >= end:
                continue
            # With P = W x 2^s x T of 192 bits, its bits 126..64 are at least
            # BELOW - 1 when P mod 2^127 >= (BELOW - 1) x 2^64, that is when
            # W x T mod 2^(127 - s) >= (BELOW - 1) x 2^(64 - s). With 191 bits,
            # bits 125..63 of P: 126 and 63 in place of 127 and 64.
            for top in (127, 126):
                mod = 1 << (top - s)
                w = multipliers_in(t, mod, (BELOW - 1) << (top - 63 - s), mod - 1, start, end)
                if w is None:
                    continue
                decided, k, near = kind(w, q)
                if decided or k in shown:
                    continue  # a product of the other length, or a kind already shown
                shown.add(k)
                print(row(w, q, k, near))


def one_word_rest():
    """For each exact power the 128-bit path always takes (Q from 47, where
    10^(Q-27) no longer fits in 64 bits, to 55) and each length of P, the least
    W whose P has its rounding bit set, an even significand and the bits below
    the rounding bit set in one word only: the low word (bits 126..64 zero), or
    the middle word (the low word zero). Only that rest tells such a P from an
    exact tie, which would go to the even significand, one unit below."""
    print("// W e Q whose rest below the rounding bit lies in one word only")
    print("// {W, Q, biased exponent, significand of the nearest Real}")
    for q in range(47, LAST_EXACT_POWER + 1):
        t, _ = power_of_five(q)
        found = {}
        # The low word is zero when the odd part of W and 5^Q together have
        # at most 129 bits: the odd W below 2^(130 - bits of 5^Q).
        for w in range(1, 1 << (130 - (5**q).bit_length()), 2):
            p_bits, high, middle, low, _ = product(w, q)
            if low == 0 and middle >> 63 and middle & BELOW and high & 1 == 0:
                found.setdefault((p_bits, "middle"), w)
        # Bits 128..64 of P (192 bits; 127..63 of P shifted left once) are 0,
        # 1 and 63 zeros: W x T mod 2^(top + 2 - s) in a range of 2^(64 - s).
        for length in range(1, 65):
            s = 64 - length
            first, end = 1 << (length - 1), min(1 << length, LARGEST_W + 1)
            for top in (127, 126):
                mod = 1 << (top + 2 - s)
                low_end, high_end = 1 << (top - s), ((1 << top) + (1 << (top - 63)) - 1) >> s
                start = first
                while start < end:
                    w = multipliers_in(t, mod, low_end, high_end, start, end)
                    if w is None:
                        break
                    p_bits, high, middle, low, _ = product(w, q)
                    if p_bits == top + 65 and low != 0:
                        found.setdefault((p_bits, "low"), w)
                        break
                    start = w + 1  # a product of the other length
        for (p_bits, word), w in sorted(found.items(), key=lambda item: item[1]):
            decided, would, _, _ = fast_path(w, q)
            near = nearest(w, q)
            assert decided and would == near
            print('{%dull, %d, 0x%04X, 0x%016Xull},  // %d-bit product, rest in the %s word only'
                  % (w, q, near[0], near[1], p_bits, word))


def main(argv):
    if len(argv) == 2 and argv[1] == "undecided":
        undecided()
    elif len(argv) == 2 and argv[1] == "onewordrest":
        one_word_rest()
    elif len(argv) == 4 and argv[1] == "token":
        w, q = int(argv[2]), int(argv[3])
        decided, k, near = kind(w, q)
        print(row(w, q, k, near) + ("" if not decided else "  (decided by the path)"))
    else:
        print(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.setrecursionlimit(100000)  # the descent of multipliers_in
    sys.exit(main(sys.argv))
