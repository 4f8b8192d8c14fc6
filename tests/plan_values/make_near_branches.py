#!/usr/bin/env python3
"""Writes near_branches.csv: plans whose interest rate lies a few doubles
from the deposit growth or the inflation rate, and the value of each of
their five results to 60 significant digits, worked out in decimal
arithmetic from the model's closed forms with no rounding but that of the
rates' fractions.

    python3 tests/plan_values/make_near_branches.py > tests/plan_values/near_branches.csv

Each line: a group, the step within it, the seven figures (shortest text of
the double), the five results. In a group deposit growth, inflation or the
interest rate moves k doubles away from the other two rates, which are equal
(k = 0 is the equal-rates plan). The groups
named bound-... hold two plans whose deposit growth or inflation rates are
adjacent doubles, one on each side of the continuous form's bound,
|rate gap x years| = 2^-10, with the gap and its product taken as the
program takes them (the fraction I / 100 rounded to a 64-bit significand,
then to a double; the product rounded to a 64-bit significand).
"""
import struct
from decimal import Decimal, getcontext
from fractions import Fraction

getcontext().prec = 100
BOUND = Fraction(1, 1024)


def order(x):
    (bits,) = struct.unpack("<q", struct.pack("<d", x))
    return bits if bits >= 0 else -(bits & 0x7FFFFFFFFFFFFFFF)


def double_at(n):
    bits = n if n >= 0 else (-n) | (1 << 63)
    return struct.unpack("<d", struct.pack("<Q", bits))[0]


def doubles_away(x, k):
    return double_at(order(x) + k)


def round_bits(q, bits):
    """q rounded to the nearest number with a `bits`-bit significand, ties to even."""
    if q == 0:
        return Fraction(0)
    sign = -1 if q < 0 else 1
    q = abs(q)
    e = q.numerator.bit_length() - q.denominator.bit_length()
    if Fraction(2) ** e > q:
        e -= 1
    scale = Fraction(2) ** (bits - 1 - e)
    scaled = q * scale
    n = scaled.numerator // scaled.denominator
    rest = scaled - n
    if rest > Fraction(1, 2) or (rest == Fraction(1, 2) and n % 2 == 1):
        n += 1
    return sign * Fraction(n) / scale


def fraction_of(pct):
    return round_bits(round_bits(Fraction(pct) / 100, 64), 53)


def dec(q):
    return Decimal(q.numerator) / Decimal(q.denominator)


def exp(q):
    return dec(q).exp()


def results(plan):
    I, F, D, L, A, T1, T2 = plan
    i, f, d = fraction_of(I), fraction_of(F), fraction_of(D)
    A, L, T1, T2 = Fraction(A), Fraction(L), Fraction(T1), Fraction(T2)
    gF1, gF2, gD1, gI1 = exp(f * T1), exp(f * T2), exp(d * T1), exp(i * T1)
    if i == f:
        S = dec(A) * gF1 * dec(T2)
    else:
        S = dec(A) * gF1 * (1 - exp((f - i) * T2)) / dec(i - f)
    if D == I:
        K = exp(-(i + d) * T1 / 2) / dec(T1)
    elif i == d:
        K = exp(-d * T1) / dec(T1)
    else:
        K = dec(i - d) / (gI1 - gD1)
    G = dec(L) * gI1
    P0 = (S - G) * K
    return [P0 / 12, P0 * gD1 / 12, P0 / K + G, dec(A) * gF1, dec(A) * gF1 * gF2]


def within_bound(rate, other, years):
    gap = fraction_of(rate) - fraction_of(other)
    return abs(round_bits(round_bits(gap, 64) * Fraction(years), 64)) < BOUND


def straddle(centre, years):
    """Adjacent doubles x, y above centre: x within the bound of it, y beyond."""
    lo, hi = order(centre), order(centre * 1.01)
    assert within_bound(centre, double_at(lo), years) and not within_bound(centre, double_at(hi), years)
    while hi - lo > 1:
        mid = (lo + hi) // 2
        if within_bound(centre, double_at(mid), years):
            lo = mid
        else:
            hi = mid
    return double_at(lo), double_at(hi)


def text(x):
    return repr(float(x))


def line(group, step, plan):
    values = results(plan)
    print(",".join([group, step] + [text(x) for x in plan] + [format(v, ".59e") for v in values]))


def main():
    steps = [0, 1, 2, 8, 2 ** 20, 2 ** 40]
    for centre in (3.0, 7.0):
        for sign, where in ((1, "above"), (-1, "below")):
            for name in ("deposit", "inflation", "both"):
                group = f"{name}-{where}-{centre:g}"
                for k in steps:
                    x = doubles_away(centre, sign * k)
                    if name == "deposit":
                        plan = [centre, centre, x, 0.0, 40000.0, 25.0, 20.0]
                    elif name == "inflation":
                        plan = [centre, x, centre, 0.0, 40000.0, 25.0, 20.0]
                    else:
                        plan = [x, centre, centre, 0.0, 40000.0, 25.0, 20.0]
                    line(group, str(k), plan)
    for centre in (3.0, 7.0):
        for t1, t2 in ((25.0, 20.0), (10.0, 30.0)):
            near, far = straddle(centre, t1)
            for step, x in (("within", near), ("beyond", far)):
                line(f"bound-deposit-{centre:g}-{t1:g}", step, [centre, centre, x, 0.0, 40000.0, t1, t2])
            near, far = straddle(centre, t2)
            for step, x in (("within", near), ("beyond", far)):
                line(f"bound-inflation-{centre:g}-{t2:g}", step, [centre, x, centre, 0.0, 40000.0, t1, t2])


main()
