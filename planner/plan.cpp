#include "planner/plan.hpp"

#include "console/arithmetic.hpp"

namespace planner {
namespace {

using console::add;
using console::Console;
using console::divide;
using console::doubles_equal;
using console::exp_guarded;
using console::Extended;
using console::load;
using console::multiply;
using console::negate;
using console::store;
using console::subtract;

constexpr double kPercent = 100;
constexpr double kOne = 1;
constexpr double kTwo = 2;
constexpr double kMonthsPerYear = 12;

// Each quantity below is one chain, stored once; every guarded operation
// sits at its own place in this file, so a fatal report tells them apart.

struct Rates {
    double i;
    double d;
    double f;
};

struct GrowthFactors {
    double gI1;
    double gD1;
    double gF1;
    double gF2;
    double gI2;
};

Rates rates_as_fractions(Console& c, const PlanInputs& in) {
    const double i = store(c, divide(c, load(in.interestRatePct), kPercent));
    const double d = store(c, divide(c, load(in.depositInflationPct), kPercent));
    const double f = store(c, divide(c, load(in.inflationRatePct), kPercent));
    return {i, d, f};
}

// The products go into the exponential unrounded.
GrowthFactors growth_factors(Console& c, const PlanInputs& in, const Rates& r) {
    const double t1 = in.yearsUntilRetirement;
    const double t2 = in.yearsOfRetirement;
    const double gI1 = store(c, exp_guarded(c, multiply(c, load(r.i), t1)));
    const double gD1 = store(c, exp_guarded(c, multiply(c, load(r.d), t1)));
    const double gF1 = store(c, exp_guarded(c, multiply(c, load(r.f), t1)));
    const double gF2 = store(c, exp_guarded(c, multiply(c, load(r.f), t2)));
    const double gI2 = store(c, exp_guarded(c, multiply(c, load(r.i), t2)));
    return {gI1, gD1, gF1, gF2, gI2};
}

// The capital at retirement that pays an income starting at A × gF1 a year
// and growing with inflation for the whole retirement, discounted at the
// interest rate. The test is on the percentages as entered.
double capital_needed(Console& c, const PlanInputs& in, const Rates& r, const GrowthFactors& g) {
    const double a = in.annualProvision;
    if (doubles_equal(c, in.inflationRatePct, in.interestRatePct))
        return store(c, multiply(c, multiply(c, load(a), g.gF1), in.yearsOfRetirement));
    // q stays an intermediate, so the quotient may pass beyond the double
    // range before the products bring it back.
    const Extended q = divide(c, load(g.gF2), g.gI2);
    const Extended notDiscounted = subtract(c, load(kOne), q);
    const Extended rateGap = subtract(c, load(r.i), r.f);
    return store(c, multiply(c, multiply(c, divide(c, notDiscounted, rateGap), a), g.gF1));
}

// The starting yearly deposit rate needed per unit of capital at retirement.
double deposit_factor(Console& c, const PlanInputs& in, const Rates& r, const GrowthFactors& g) {
    const double t1 = in.yearsUntilRetirement;
    if (doubles_equal(c, in.depositInflationPct, in.interestRatePct)) {
        // The two rates are equal here, so their mean stands for either.
        const Extended exponent = divide(c, multiply(c, negate(add(c, load(r.i), r.d)), t1), kTwo);
        return store(c, divide(c, exp_guarded(c, exponent), t1));
    }
    const Extended rateGap = subtract(c, load(r.i), r.d);
    const Extended growthGap = subtract(c, load(g.gI1), g.gD1);
    return store(c, divide(c, rateGap, growthGap));
}

}  // namespace

void compute_plan(Console& c, const PlanInputs& in, PlanResults& out) {
    const Rates r = rates_as_fractions(c, in);
    const GrowthFactors g = growth_factors(c, in, r);
    const double s = capital_needed(c, in, r, g);
    const double lumpSumGrown = store(c, multiply(c, load(in.startingLumpSum), g.gI1));
    const double k = deposit_factor(c, in, r, g);
    const double p0 = store(c, multiply(c, subtract(c, load(s), lumpSumGrown), k));

    PlanResults results{};
    results.initialMonthlyPayment = store(c, divide(c, load(p0), kMonthsPerYear));
    results.finalMonthlyPayment = store(c, divide(c, multiply(c, load(p0), g.gD1), kMonthsPerYear));
    // Recomputed from P0 and K rather than copied from S: the savings that
    // the deposits actually reach.
    results.savingsAtRetirement = store(c, add(c, divide(c, load(p0), k), lumpSumGrown));
    results.initialAnnualProvision = store(c, multiply(c, load(in.annualProvision), g.gF1));
    results.finalAnnualProvision =
        store(c, multiply(c, multiply(c, load(in.annualProvision), g.gF1), g.gF2));
    // Only a plan computed in full reaches the caller.
    out = results;
}

}  // namespace planner
