#!/usr/bin/env python3
"""Writes the plans of plans.csv: a few hundred plans across the figures'
ranges, equal-rate branches, zero and negative years and failing plans, none
of them with a pair of unequal rates whose gap times the years lies near the
plan's continuous form, |gap x years| < 2^-10 (those are in
near_branches.csv).

The expected results, expected_results.csv, are the --csv output of the
program as it stood before that form came in:

    python3 tests/plan_values/make_plans.py > tests/plan_values/plans.csv
    marquentis --csv < tests/plan_values/plans.csv > tests/plan_values/expected_results.csv
"""
import random

BOUND = 2.0 ** -10


def near_branch(rate, other, years):
    if rate == other or years == 0:
        return False
    # A margin of 4 around the bound: the gap is taken of the fractions.
    return abs((rate - other) / 100 * years) < 4 * BOUND


def rate(rng):
    kind = rng.random()
    if kind < 0.4:
        return round(rng.uniform(-10, 15), rng.choice([0, 1, 2, 3]))
    if kind < 0.8:
        return rng.uniform(-50, 50)
    if kind < 0.9:
        return rng.choice([0.0, 3.0, 5.0, 7.0, 10.0, -1.0])
    return rng.uniform(-300, 300)


def years(rng):
    kind = rng.random()
    if kind < 0.7:
        return float(rng.randint(1, 60))
    if kind < 0.85:
        return round(rng.uniform(0, 200), 2)
    if kind < 0.92:
        return 0.0
    return round(rng.uniform(-30, 0), 1)


def money(rng, low):
    kind = rng.random()
    if kind < 0.5:
        return float(rng.randint(0, 20) * 10000) if low >= 0 else float(rng.randint(-5, 20) * 10000)
    if kind < 0.8:
        return rng.uniform(low * 1e6, 1e6)
    return rng.uniform(low * 1e12, 1e12)


def plan(rng):
    i = rate(rng)
    f = i if rng.random() < 0.15 else rate(rng)
    d = i if rng.random() < 0.15 else rate(rng)
    return [i, f, d, money(rng, -1), money(rng, 0), years(rng), years(rng)]


FIXED = [
    [10, 5, 5, 0, 100, 1, 1],
    [5, 5, 5, 0, 100, 2, 3],
    [8, 3, 3, 0, 40000, 25, 20],
    [8, 3, 3, 0, 40000, 0, 20],
    [8, 8, 3, 0, 40000, 0, 20],
    [8, 3, 8, 0, 40000, 0, 20],
    [8, 3, 3, 0, 40000, 25, 0],
    [8, 8, 8, 0, 40000, 25, 0],
    [71, 3, 3, 0, 40000, 1000, 20],
    [70, 3, 3, 0, 40000, 1000, 20],
    [1000000, 3, 3, 0, 40000, 1, 20],
    [-100, 5, 3, 0, 40000, 25, 800],
    [-100, -99, 3, 0, 40000, 25, 800],
    [-0.071, 3, -0.071, 0, 40000, 1000000, 20],
    [8, 3, 3, 1e7, 40000, 25, 20],
    [3, 3, 3, 0, 40000, 25, 20],
    [7, 7, 7, 0, 40000, 25, 20],
    [3, 3, 3.1, 0, 40000, 25, 20],
    [3, 3.1, 3, 0, 40000, 25, 20],
]


def text(x):
    return repr(float(x))


def main():
    rng = random.Random(27)
    plans = list(FIXED)
    assert not any(near_branch(p[0], p[1], p[6]) or near_branch(p[0], p[2], p[5]) for p in plans)
    while len(plans) < 400:
        p = plan(rng)
        if near_branch(p[0], p[1], p[6]) or near_branch(p[0], p[2], p[5]):
            continue
        plans.append(p)
    for p in plans:
        print(",".join(text(x) for x in p))


main()
