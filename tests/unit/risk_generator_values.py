#!/usr/bin/env python3
"""The first draws of --risk's generator, worked out from its definition
(planner/risk.hpp) with Python's integers, and their normal deviates from
Python's own inverse normal distribution. risk_test.cpp holds the values
this prints."""
from statistics import NormalDist

MASK = (1 << 64) - 1
GOLDEN = 0x9E3779B97F4A7C15


def mix(z):
    z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
    z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
    return z ^ (z >> 31)


def key(seed, run):
    return mix(mix(seed) ^ run)


def draw(k, n):
    return mix((k + (n + 1) * GOLDEN) & MASK)


def uniform(x):
    return ((x >> 11) + 0.5) / 2.0**53


for seed, run in [(1, 0), (1, 1), (0, 0), (MASK, 999999)]:
    k = key(seed, run)
    draws = [draw(k, n) for n in range(4)]
    print(f"{{{seed}ULL, {run}ULL, 0x{k:016X}ULL,")
    print("  {" + ", ".join(f"0x{x:016X}ULL" for x in draws) + "},")
    print("  {" + ", ".join(repr(NormalDist().inv_cdf(uniform(x))) for x in draws) + "}},")
