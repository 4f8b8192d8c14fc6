// Guarded arithmetic: every computation of the plan runs through these
// operations.
//
// A stored number is a double. While one quantity is being computed, its
// intermediates are x87 double-extended values (`long double`: 64-bit
// significand), each operation rounding to nearest with ties to even, and
// only the final value is rounded to a double, by store. A chain reads
// inside out:
//
//     const double g = store(s, exp_guarded(s, multiply(s, load(rate), years)));
//
// Invalid operations (zero divided by zero) and overflow raise RunError 6,
// a non-zero value divided by zero raises RunError 11, before the value is
// stored or used. Underflow is silent: results too small become denormals
// or zero. Each operation that can fail takes the planner's call site as a
// defaulted last argument, so the fatal report names the planner's
// operation that failed.
//
// The operations report to an ArithmeticSink: the run's Console is one (a
// failure ends the run with its fatal report, or is caught by number entry's
// trap); a plan computed away from any run uses a RunErrorThrower.
#pragma once

#include "console/run_errors.hpp"

namespace console {

// Where the guarded operations report.
class ArithmeticSink {
public:
    // The operation at `site` failed with RunError `number`.
    [[noreturn]] virtual void fail(std::uint16_t number, const Site& site) = 0;
    // An operation runs at `site` (for the tests that collect the places).
    virtual void note_place(const Site&) {}

protected:
    ~ArithmeticSink() = default;
};

// A sink apart from any run: a failure is thrown as the RunError itself.
class RunErrorThrower final : public ArithmeticSink {
public:
    [[noreturn]] void fail(std::uint16_t number, const Site& site) override { throw RunError{number, site}; }
};

// An intermediate of a chain. Loading a double into it is exact.
struct Extended {
    long double value;
};

// Sets the arithmetic of the run once at start: 64-bit significand, rounding
// to nearest, exceptions masked and detected from the flags after each
// operation, no flag left raised.
void establish_arithmetic();

inline Extended load(double x) { return Extended{x}; }

Extended add(ArithmeticSink& sink, Extended a, double b, const Site& site = Site::current());
Extended subtract(ArithmeticSink& sink, Extended a, double b, const Site& site = Site::current());
Extended multiply(ArithmeticSink& sink, Extended a, double b, const Site& site = Site::current());
Extended divide(ArithmeticSink& sink, Extended a, double b, const Site& site = Site::current());

// Two intermediates: the earlier one first (a - b, a × b, a / b).
Extended subtract(ArithmeticSink& sink, Extended a, Extended b, const Site& site = Site::current());
Extended multiply(ArithmeticSink& sink, Extended a, Extended b, const Site& site = Site::current());
Extended divide(ArithmeticSink& sink, Extended a, Extended b, const Site& site = Site::current());

// Exact; cannot fail.
inline Extended negate(Extended a) { return Extended{-a.value}; }

// e to the power x, x taken unrounded. The result is not held to the double
// range here; the store of the chain decides that. NaN raises RunError 5,
// +infinity and results beyond the extended range RunError 6.
Extended exp_guarded(ArithmeticSink& sink, Extended x, const Site& site = Site::current());

// Rounds to the nearest double. Beyond the largest double, an infinity or a
// NaN: RunError 6. Every other operation likewise refuses to produce a
// non-finite result, even from a non-finite operand.
double store(ArithmeticSink& sink, Extended a, const Site& site = Site::current());

// Numerical equality of two stored doubles, no tolerance; +0 equals -0.
// A NaN operand is an invalid operation: RunError 6.
bool doubles_equal(ArithmeticSink& sink, double a, double b, const Site& site = Site::current());

}  // namespace console
