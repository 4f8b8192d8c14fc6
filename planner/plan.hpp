// The plan calculation: the seven entered figures of one plan turned into
// its five results.
#pragma once

namespace console {
class ArithmeticSink;
}

namespace planner {

// The figures of one plan, in the order of entry and of the report.
struct PlanInputs {
    double interestRatePct;
    double inflationRatePct;
    double depositInflationPct;
    double startingLumpSum;
    double annualProvision;
    double yearsUntilRetirement;
    double yearsOfRetirement;
};

struct PlanResults {
    double initialMonthlyPayment;
    double finalMonthlyPayment;
    double savingsAtRetirement;
    double initialAnnualProvision;
    double finalAnnualProvision;
};

// Growth and discounting are continuous: savings earn the interest rate, the
// income wanted rises with inflation before and during the retirement, and
// the deposits are a stream whose yearly rate rises with the deposit
// inflation rate. The plan finds the starting deposit rate for which the lump
// sum plus the deposits reach, at retirement, the capital that pays the
// income for the whole retirement.
//
// What a plan is made of, each quantity stored as a double once its chain
// is done. The five results are read from it, and so is the year-by-year
// schedule, which takes its rates and branches from here rather than
// working them out again.
struct PlanModel {
    // The three rates as fractions: interest i, deposit growth d, inflation f.
    double interestRate;
    double depositGrowthRate;
    double inflationRate;
    // The growth factors: e^(i T1), e^(d T1), e^(f T1), e^(f T2), e^(i T2),
    // T1 the years until retirement, T2 the years of retirement.
    double interestGrowthToRetirement;
    double depositGrowthToRetirement;
    double inflationToRetirement;
    double inflationInRetirement;
    double interestGrowthInRetirement;
    // The branches taken, each an exact test on the percentages as entered:
    // inflation equal to interest (the capital needed), deposit growth equal
    // to interest (the deposit factor).
    //
    // Rates that differ but lie close together take a continuous form in
    // place of the general formula, whose quotient of a difference of nearly
    // equal growth factors by a difference of nearly equal rates cancels:
    // where the years are not 0 and |(i - f) × T2| (for the capital) or
    // |(i - d) × T1| (for the deposit factor), taken in the extended
    // precision, lies below 2^-10, the quantity is the equal-rates one times
    // a factor that tends to 1 as the rates come together:
    //
    //     S = (A × gF1) × T2 × e^(-w/2) × sinh(w/2) / (w/2),     w = (i - f) × T2
    //     K = e^(-(i + d) × T1 / 2) / T1 / (sinh(z) / z),         z = (i - d) × T1 / 2
    //
    // sinh(z) / z from its series, exact to the extended precision there.
    // A rate gap of 0 (two percentages with the same fraction) gives the
    // equal-rates value to the bit. At the bound the general formula is
    // still within about 2^-42 of the true value, so the results jump by
    // less than that there; beyond it every result is the general formula's.
    bool inflationEqualsInterest;
    bool depositGrowthEqualsInterest;
    // The capital needed at retirement, the lump sum grown to retirement, the
    // starting yearly deposit rate per unit of capital at retirement, and the
    // starting yearly deposit rate.
    double capitalNeeded;
    double lumpSumGrown;
    double depositFactor;
    double startingDepositRate;
};

// Nothing is validated: an arithmetic failure ends the run through the
// guarded arithmetic's RunError, the first failing operation in the order
// of the calculation raising it.
PlanModel model_plan(console::ArithmeticSink& sink, const PlanInputs& in);

// The five results of the plan whose model `model` is.
PlanResults results_of(console::ArithmeticSink& sink, const PlanInputs& in, const PlanModel& model);

// The model and its results in one; on a RunError `out` is left as it was.
void compute_plan(console::ArithmeticSink& sink, const PlanInputs& in, PlanResults& out);

}  // namespace planner
