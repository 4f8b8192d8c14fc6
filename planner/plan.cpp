#include "planner/plan.hpp"

#include "console/arithmetic.hpp"

namespace planner {
namespace {

using console::add;
using console::ArithmeticSink;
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

void rates_as_fractions(ArithmeticSink& c, const PlanInputs& in, PlanModel& m) {
    m.interestRate = store(c, divide(c, load(in.interestRatePct), kPercent));
    m.depositGrowthRate = store(c, divide(c, load(in.depositInflationPct), kPercent));
    m.inflationRate = store(c, divide(c, load(in.inflationRatePct), kPercent));
}

// The products go into the exponential unrounded.
void growth_factors(ArithmeticSink& c, const PlanInputs& in, PlanModel& m) {
    const double t1 = in.yearsUntilRetirement;
    const double t2 = in.yearsOfRetirement;
    m.interestGrowthToRetirement = store(c, exp_guarded(c, multiply(c, load(m.interestRate), t1)));
    m.depositGrowthToRetirement = store(c, exp_guarded(c, multiply(c, load(m.depositGrowthRate), t1)));
    m.inflationToRetirement = store(c, exp_guarded(c, multiply(c, load(m.inflationRate), t1)));
    m.inflationInRetirement = store(c, exp_guarded(c, multiply(c, load(m.inflationRate), t2)));
    m.interestGrowthInRetirement = store(c, exp_guarded(c, multiply(c, load(m.interestRate), t2)));
}

// The capital at retirement that pays an income starting at A × gF1 a year
// and growing with inflation for the whole retirement, discounted at the
// interest rate. The test is on the percentages as entered.
void capital_needed(ArithmeticSink& c, const PlanInputs& in, PlanModel& m) {
    const double a = in.annualProvision;
    m.inflationEqualsInterest = doubles_equal(c, in.inflationRatePct, in.interestRatePct);
    if (m.inflationEqualsInterest) {
        m.capitalNeeded = store(c, multiply(c, multiply(c, load(a), m.inflationToRetirement), in.yearsOfRetirement));
        return;
    }
    // q stays an intermediate, so the quotient may pass beyond the double
    // range before the products bring it back.
    const Extended q = divide(c, load(m.inflationInRetirement), m.interestGrowthInRetirement);
    const Extended notDiscounted = subtract(c, load(kOne), q);
    const Extended rateGap = subtract(c, load(m.interestRate), m.inflationRate);
    m.capitalNeeded = store(c, multiply(c, multiply(c, divide(c, notDiscounted, rateGap), a), m.inflationToRetirement));
}

// The starting yearly deposit rate needed per unit of capital at retirement.
void deposit_factor(ArithmeticSink& c, const PlanInputs& in, PlanModel& m) {
    const double t1 = in.yearsUntilRetirement;
    m.depositGrowthEqualsInterest = doubles_equal(c, in.depositInflationPct, in.interestRatePct);
    if (m.depositGrowthEqualsInterest) {
        // The two rates are equal here, so their mean stands for either.
        const Extended exponent =
            divide(c, multiply(c, negate(add(c, load(m.interestRate), m.depositGrowthRate)), t1), kTwo);
        m.depositFactor = store(c, divide(c, exp_guarded(c, exponent), t1));
        return;
    }
    const Extended rateGap = subtract(c, load(m.interestRate), m.depositGrowthRate);
    const Extended growthGap = subtract(c, load(m.interestGrowthToRetirement), m.depositGrowthToRetirement);
    m.depositFactor = store(c, divide(c, rateGap, growthGap));
}

}  // namespace

PlanModel model_plan(ArithmeticSink& c, const PlanInputs& in) {
    PlanModel m{};
    rates_as_fractions(c, in, m);
    growth_factors(c, in, m);
    capital_needed(c, in, m);
    m.lumpSumGrown = store(c, multiply(c, load(in.startingLumpSum), m.interestGrowthToRetirement));
    deposit_factor(c, in, m);
    m.startingDepositRate = store(c, multiply(c, subtract(c, load(m.capitalNeeded), m.lumpSumGrown), m.depositFactor));
    return m;
}

PlanResults results_of(ArithmeticSink& c, const PlanInputs& in, const PlanModel& m) {
    const double p0 = m.startingDepositRate;
    PlanResults results{};
    results.initialMonthlyPayment = store(c, divide(c, load(p0), kMonthsPerYear));
    results.finalMonthlyPayment =
        store(c, divide(c, multiply(c, load(p0), m.depositGrowthToRetirement), kMonthsPerYear));
    // Recomputed from P0 and K rather than copied from S: the savings that
    // the deposits actually reach.
    results.savingsAtRetirement = store(c, add(c, divide(c, load(p0), m.depositFactor), m.lumpSumGrown));
    results.initialAnnualProvision = store(c, multiply(c, load(in.annualProvision), m.inflationToRetirement));
    results.finalAnnualProvision = store(
        c, multiply(c, multiply(c, load(in.annualProvision), m.inflationToRetirement), m.inflationInRetirement));
    return results;
}

void compute_plan(ArithmeticSink& c, const PlanInputs& in, PlanResults& out) {
    const PlanModel model = model_plan(c, in);
    // Only a plan computed in full reaches the caller.
    out = results_of(c, in, model);
}

}  // namespace planner
