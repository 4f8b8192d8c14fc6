#include "planner/plan.hpp"

#include <cmath>
#include <optional>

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

// Two unequal rates whose gap times the years lies below this bound take the
// continuous form of their quantity (see plan.hpp).
constexpr long double kContinuousFormBound = 0x1p-10L;
constexpr double kSix = 6;
constexpr double kTwenty = 20;

// The rates' gap times the years when the years are not 0 and the product
// lies within the continuous form's bound. The test is the bare extended
// product, which cannot fail (a gap of two doubles times a double stays far
// inside the extended range), so the general formula pays no guarded
// operation for it; the product goes on through the guarded one.
std::optional<Extended> gap_within_bound(ArithmeticSink& c, Extended rateGap, double years,
                                         const console::Site& site = console::Site::current()) {
    if (years == 0 || !(std::fabs(rateGap.value * years) < kContinuousFormBound)) return std::nullopt;
    return multiply(c, rateGap, years, site);
}

// sinh(z) / z for |z| below half the bound: 1 + z²/6 + z⁴/120; the next term,
// z⁶/5040, lies below 2^-78 and so beyond the extended precision.
Extended sinh_over_argument(ArithmeticSink& c, Extended z) {
    const Extended square = multiply(c, z, z);
    const Extended beyondOne = divide(c, multiply(c, add(c, divide(c, square, kTwenty), kOne), square), kSix);
    return add(c, beyondOne, kOne);
}

// The equal-rates capital needed, (A × gF1) × T2, before its store.
Extended equal_rates_capital(ArithmeticSink& c, const PlanInputs& in, const PlanModel& m) {
    return multiply(c, multiply(c, load(in.annualProvision), m.inflationToRetirement), in.yearsOfRetirement);
}

// The equal-rates deposit factor, exp(-(i + d) × T1 / 2) / T1, before its
// store. In its own branch the two rates are equal, so their mean stands for
// either; in the continuous form the mean is the centre it is taken about.
Extended equal_rates_deposit_factor(ArithmeticSink& c, const PlanInputs& in, const PlanModel& m) {
    const double t1 = in.yearsUntilRetirement;
    const Extended exponent =
        divide(c, multiply(c, negate(add(c, load(m.interestRate), m.depositGrowthRate)), t1), kTwo);
    return divide(c, exp_guarded(c, exponent), t1);
}

// The capital at retirement that pays an income starting at A × gF1 a year
// and growing with inflation for the whole retirement, discounted at the
// interest rate. The test is on the percentages as entered.
void capital_needed(ArithmeticSink& c, const PlanInputs& in, PlanModel& m) {
    m.inflationEqualsInterest = doubles_equal(c, in.inflationRatePct, in.interestRatePct);
    if (m.inflationEqualsInterest) {
        m.capitalNeeded = store(c, equal_rates_capital(c, in, m));
        return;
    }
    const Extended rateGap = subtract(c, load(m.interestRate), m.inflationRate);
    if (const std::optional<Extended> gapYears = gap_within_bound(c, rateGap, in.yearsOfRetirement)) {
        // (1 - e^-w) / w = e^(-w/2) × sinh(w/2) / (w/2), w = (i - f) × T2:
        // the equal-rates capital times two factors that tend to 1.
        const Extended half = divide(c, *gapYears, kTwo);
        const Extended discount = exp_guarded(c, negate(half));
        const Extended spread = sinh_over_argument(c, half);
        m.capitalNeeded = store(c, multiply(c, multiply(c, equal_rates_capital(c, in, m), discount), spread));
        return;
    }
    // q stays an intermediate, so the quotient may pass beyond the double
    // range before the products bring it back.
    const double a = in.annualProvision;
    const Extended q = divide(c, load(m.inflationInRetirement), m.interestGrowthInRetirement);
    const Extended notDiscounted = subtract(c, load(kOne), q);
    m.capitalNeeded = store(c, multiply(c, multiply(c, divide(c, notDiscounted, rateGap), a), m.inflationToRetirement));
}

// The starting yearly deposit rate needed per unit of capital at retirement.
void deposit_factor(ArithmeticSink& c, const PlanInputs& in, PlanModel& m) {
    m.depositGrowthEqualsInterest = doubles_equal(c, in.depositInflationPct, in.interestRatePct);
    if (m.depositGrowthEqualsInterest) {
        m.depositFactor = store(c, equal_rates_deposit_factor(c, in, m));
        return;
    }
    const Extended rateGap = subtract(c, load(m.interestRate), m.depositGrowthRate);
    if (const std::optional<Extended> gapYears = gap_within_bound(c, rateGap, in.yearsUntilRetirement)) {
        // (i - d) / (e^(i T1) - e^(d T1)) = e^(-(i + d) T1 / 2) / T1 / (sinh(z) / z),
        // z = (i - d) × T1 / 2: the equal-rates factor over a factor that
        // tends to 1.
        const Extended spread = sinh_over_argument(c, divide(c, *gapYears, kTwo));
        m.depositFactor = store(c, divide(c, equal_rates_deposit_factor(c, in, m), spread));
        return;
    }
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
