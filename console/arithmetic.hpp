// Guarded arithmetic: every computation of the plan runs through these
// operations.
//
// A stored number is a double. While one quantity is being computed, its
// intermediates are x87 double-extended values (`long double`: 64-bit
// significand), each operation rounding to nearest with ties to even, and
// only the final value is rounded to a double, by store. A chain reads
// inside out:
//
//     const double g = store(c, exp_guarded(c, multiply(c, load(rate), years)));
//
// Invalid operations (zero divided by zero) and overflow raise RunError 6,
// a non-zero value divided by zero raises RunError 11, before the value is
// stored or used. Underflow is silent: results too small become denormals
// or zero. Each operation that can fail takes the planner's call site as a
// defaulted last argument, so the fatal report names the planner's
// operation that failed.
#pragma once

#include "console/run_errors.hpp"

namespace console {

struct Console;

// An intermediate of a chain. Loading a double into it is exact.
struct Extended {
    long double value;
};

// Sets the arithmetic of the run once at start: 64-bit significand, rounding
// to nearest, exceptions masked and detected from the flags after each
// operation, no flag left raised.
void establish_arithmetic();

inline Extended load(double x) { return Extended{x}; }

Extended add(Console& console, Extended a, double b, const Site& site = Site::current());
Extended subtract(Console& console, Extended a, double b, const Site& site = Site::current());
Extended multiply(Console& console, Extended a, double b, const Site& site = Site::current());
Extended divide(Console& console, Extended a, double b, const Site& site = Site::current());

// Two intermediates: the earlier one first (a - b, a / b).
Extended subtract(Console& console, Extended a, Extended b, const Site& site = Site::current());
Extended divide(Console& console, Extended a, Extended b, const Site& site = Site::current());

// Exact; cannot fail.
inline Extended negate(Extended a) { return Extended{-a.value}; }

// e to the power x, x taken unrounded. The result is not held to the double
// range here; the store of the chain decides that. NaN raises RunError 5,
// +infinity and results beyond the extended range RunError 6.
Extended exp_guarded(Console& console, Extended x, const Site& site = Site::current());

// Rounds to the nearest double. Beyond the largest double, an infinity or a
// NaN: RunError 6. Every other operation likewise refuses to produce a
// non-finite result, even from a non-finite operand.
double store(Console& console, Extended a, const Site& site = Site::current());

// Numerical equality of two stored doubles, no tolerance; +0 equals -0.
// A NaN operand is an invalid operation: RunError 6.
bool doubles_equal(Console& console, double a, double b, const Site& site = Site::current());

}  // namespace console
