// The plan calculation: the seven entered figures of one plan turned into
// its five results.
#pragma once

namespace console {
struct Console;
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
// Nothing is validated: an arithmetic failure ends the run through the
// guarded arithmetic's RunError, and `out` is then left as it was.
void compute_plan(console::Console& console, const PlanInputs& in, PlanResults& out);

}  // namespace planner
