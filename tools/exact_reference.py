#!/usr/bin/env python3
"""Exact reference values for the solver tests.

Every operation of the solver is carried out on exact rationals and rounded to
the 80-bit extended format (64-bit significand, to nearest, ties to even), so
the printed hex literals are the results the tests expect bit for bit.
Run from the top of the tree: python3 tools/exact_reference.py
"""
from fractions import Fraction as F
from math import floor, isqrt

P = 64

def rnd(x):
    x = F(x)
    if x == 0:
        return x
    s = -1 if x < 0 else 1
    a = abs(x)
    # exponent e with 2^(e) <= a < 2^(e+1)
    e = a.numerator.bit_length() - a.denominator.bit_length()
    if F(2) ** e > a:
        e -= 1
    scale = F(2) ** (P - 1 - e)
    m = a * scale  # in [2^63, 2^64)
    fl = m.numerator // m.denominator
    rem = m - fl
    if rem > F(1, 2) or (rem == F(1, 2) and fl % 2 == 1):
        fl += 1
    return s * F(fl) / scale

def add(a, b): return rnd(F(a) + F(b))
def sub(a, b): return rnd(F(a) - F(b))
def mul(a, b): return rnd(F(a) * F(b))
def div(a, b): return rnd(F(a) / F(b))
def neg(a): return -F(a)

def sqrt(a):
    a = F(a)
    if a == 0:
        return a
    # scale so that the integer root has > 70 bits, then round correctly
    k = 0
    while True:
        sc = F(4) ** k
        v = a * sc
        n = v.numerator * (1 << 200) // v.denominator  # floor(v * 2^200)
        r = isqrt(n)  # floor(sqrt(v) * 2^100)
        if r.bit_length() > 80:
            break
        k += 10
    lo = F(r) / (F(2) ** 100) / (F(2) ** k)
    hi = F(r + 1) / (F(2) ** 100) / (F(2) ** k)
    # sqrt(a) in [lo, hi); both round the same unless a boundary lies between
    rl, rh = rnd(lo), rnd(hi)
    if rl == rh:
        return rl
    # rl and rh are adjacent: compare a with the square of their midpoint
    mid = (rl + rh) / 2
    if mid * mid < a:
        return rh
    if mid * mid > a:
        return rl
    raise ValueError("tie in sqrt")

def hexf(x):
    """C hex-float literal of an extended value (exact)."""
    x = F(x)
    if x == 0:
        return "0.0L"
    s = "-" if x < 0 else ""
    a = abs(x)
    e = a.numerator.bit_length() - a.denominator.bit_length()
    if F(2) ** e > a:
        e -= 1
    m = a / F(2) ** e  # [1,2)
    mi = m * (1 << 63)
    assert mi.denominator == 1, "not representable"
    mi = mi.numerator  # 64-bit integer with top bit set
    frac = mi - (1 << 63)  # 63 bits
    # write as 0x1.<hex>p<e>: 63 bits -> pad to 64 bits (16 hex digits), shift left 1
    h = format(frac << 1, "016x").rstrip("0") or "0"
    return f"{s}0x1.{h}p{e:+d}L"

def lit(v):
    return F(v)

def dec(x):
    return rnd(F(x))  # the extended value nearest a decimal given as string/Fraction
def solve(X, Y, PX, PY, h, r, trace=False):
    n = len(X)
    X = [None] + [F(v) for v in X]; Y = [None] + [F(v) for v in Y]
    PX = [None] + [F(v) for v in PX]; PY = [None] + [F(v) for v in PY]
    SPX = SPY = MPY = MPX = F(0)
    for i in range(1, n + 1):
        SPX = add(SPX, PX[i]); SPY = add(SPY, PY[i])
        MPY = add(mul(sub(X[h], X[i]), PY[i]), MPY)
        MPX = add(mul(sub(Y[i], Y[h]), PX[i]), MPX)
    RFy = div(add(MPX, MPY), sub(X[r], X[h]))
    HFx = neg(SPX)
    HFy = sub(neg(SPY), RFy)
    out = dict(SumPX=SPX, SumPY=SPY, MomentOfPY=MPY, MomentOfPX=MPX, RollerFy=RFy, HingeFx=HFx, HingeFy=HFy)
    PX[h] = add(HFx, PX[h]); PY[h] = add(HFy, PY[h]); PY[r] = add(RFy, PY[r])
    stages = [("apply", list(zip(PX[1:], PY[1:])), None)]
    bars = []
    def direction(j, m):
        dx = sub(X[m], X[j]); dy = sub(Y[m], Y[j])
        L = sqrt(add(mul(dx, dx), mul(dy, dy)))
        return div(dx, L), div(dy, L)
    def transfer(j, m, Fk, c, s):
        bars.append(Fk)
        gx = mul(Fk, c); gy = mul(Fk, s)
        PX[m] = sub(PX[m], gx); PX[j] = add(gx, PX[j])
        PY[m] = sub(PY[m], gy); PY[j] = add(gy, PY[j])
    for j in range(1, n - 1):
        c1, s1 = direction(j, j + 1)
        c2, s2 = direction(j, j + 2)
        P, Q = PX[j], PY[j]
        D = sub(mul(s2, c1), mul(c2, s1))
        F1 = div(sub(mul(Q, c2), mul(P, s2)), D)
        F2 = div(sub(mul(P, s1), mul(Q, c1)), D)
        transfer(j, j + 1, F1, c1, s1)
        transfer(j, j + 2, F2, c2, s2)
        stages.append((f"node{j}", list(zip(PX[1:], PY[1:])), dict(c1=c1, c2=c2, s1=s1, s2=s2, Det=D, F1=F1, F2=F2)))
    j = n - 1
    c1, s1 = direction(j, n)
    P, Q = PX[j], PY[j]
    if c1 == 0:
        Fl = neg(div(Q, s1))
    else:
        Fl = neg(div(P, c1))
    transfer(j, n, Fl, c1, s1)
    stages.append(("last", list(zip(PX[1:], PY[1:])), dict(c1=c1, s1=s1, F=Fl)))
    RS = F(0)
    for i in range(1, n + 1):
        RS = add(sqrt(add(mul(PX[i], PX[i]), mul(PY[i], PY[i]))), RS)
    out['ResidualSum'] = RS
    return out, stages, bars

THOUSANDTH = rnd(F(1, 1000))
def round3(x):
    t = mul(x, 1000); u = add(t, F(1, 2)); n = F(floor(u))
    return mul(n, THOUSANDTH)


def report(name, X, Y, PX, PY, h, r):
    out, stages, bars = solve(X, Y, PX, PY, h, r)
    print("==", name)
    for k, v in out.items():
        print("  ", k, hexf(v), float(v))
    for stage, forces, extra in stages:
        print("  ", stage, " ".join(f"({hexf(a)}, {hexf(b)})" for a, b in forces))
        for k, v in (extra or {}).items():
            print("      ", k, hexf(v))
    for b, force in enumerate(bars, 1):
        print("   bar", b, hexf(force), "rounded", float(round3(force)))


if __name__ == "__main__":
    report("five nodes", [0, F(3, 2), 3, F(9, 2), 6], [0, 2, 0, 2, 0], [0, 3, 0, 0, 0], [0, -12, 0, -12, 0], 1, 5)
    report("three nodes", [0, 2, 4], [0, 2, 0], [0, 0, 0], [0, -10, 0], 1, 3)
    report("vertical last bar", [0, 3, 3], [0, 4, 0], [0, 5, 0], [0, -10, 0], 3, 1)
    report("two nodes", [0, 5], [0, 0], [0, 3], [-4, 0], 1, 2)
    # The five-node example with loads of the order of 10^16 (ResidualSum 2^-9).
    report("five nodes, loads of 10^16", [0, F(3, 2), 3, F(9, 2), 6], [0, 2, 0, 2, 0],
           [0, 3 * 10**15, 0, 0, 0], [0, -12 * 10**15, 0, -12 * 10**15, 0], 1, 5)
    # The three-node example with a load of -12.5: every residual exactly zero,
    # also after scaling the load by a power of two.
    report("three nodes, load -12.5", [0, 2, 4], [0, 2, 0], [0, 0, 0], [0, F(-25, 2), 0], 1, 3)
    for v in ["1.2344", "1.2346", "-0.0006", "0.0005", "-13.7504", "-13.7506"]:
        x = rnd(F(v))
        print(v, hexf(x), "rounds to", hexf(round3(x)))
    print("-20/3 rounds to", hexf(round3(div(20, -3))))
