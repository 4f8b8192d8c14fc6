// --risk: the plan with an interest that varies, run many times.
//
// The money flows are the plan's (deposits from the first monthly deposit
// growing at the deposit growth rate until retirement, then the income from
// the Initial Annual Provision growing with inflation); only the interest
// varies. Time is cut into the schedule's spans (schedule.hpp). Over a span
// of D years the log growth of money is i D + v sqrt(D) Z, with i the
// interest, v the volatility (fractions) and Z a standard normal deviate,
// one per span and independent; inside the span the balance follows the
// schedule's closed forms at the constant rate r that gives that growth:
//
//     B(a + t) = B(a) e^(r t) + p e^(d a) V(d, r, t)   saving
//     B(a + t) = B(a) e^(r t) - y e^(f u) V(f, r, t)   retired, u years after
//                                                       the retirement date
//
// with p the starting yearly deposit rate and y the Initial Annual
// Provision. The balance is A + p C with A (the lump sum and the income)
// and C (the deposits per unit of p) stepped apart, so that each run knows
// the smallest deposit that makes its money last.
//
// The numbers drawn. A run n of seed s draws from SplitMix64 started at
// key = mix(mix(s) xor n), the k-th draw (k = 0, 1, ...) being
// mix(key + (k + 1) G), where G = 0x9E3779B97F4A7C15 and
//     mix(z): z = (z ^ z >> 30) * 0xBF58476D1CE4E5B9;
//             z = (z ^ z >> 27) * 0x94D049BB133111EB; z ^ z >> 31.
// A draw x gives the uniform u = ((x >> 11) + 1/2) / 2^53, strictly inside
// (0, 1), and Z is the normal quantile of u (Wichura's algorithm AS 241,
// good to about 1e-16): span k of every run takes draw k. Each run's
// results are stored by its number and only counted and sorted across
// runs, so the output is the same on any number of threads.
//
// A run's money lasts when its balance from the retirement date to the end
// is nowhere below minus the tolerance (half a cent, or 1e-12 of the run's
// largest balance when that is more). Inside a retired span the balance can
// cross zero only downwards (its slope there is minus the income, whose
// sign the span keeps), so the span ends decide. Before retirement a
// balance may be negative. After the money runs out the balance goes on by
// the same model, as a debt.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "planner/plan.hpp"
#include "planner/schedule.hpp"

namespace console {
class WorkRunner;
}

namespace planner {

// The generator: SplitMix64's mix, a run's key, its k-th draw, the uniform
// of a draw and the normal quantile.
std::uint64_t risk_mix(std::uint64_t z);
std::uint64_t risk_run_key(std::uint64_t seed, std::uint64_t run);
std::uint64_t risk_draw(std::uint64_t key, std::uint64_t k);
double risk_uniform(std::uint64_t draw);
double normal_quantile(double u);

// One span: from the row before to row `row`.
struct RiskSpan {
    double year = 0;  // the row's year, as the schedule writes it
    SchedulePhase phase = SchedulePhase::Saving;
    double length = 0;       // D
    double meanGrowth = 0;   // i D
    double spread = 0;       // v sqrt(D)
    double flowGrowth = 0;   // d (saving) or f (retired)
    double flowAtStart = 0;  // e^(d a) per unit of p (saving), y e^(f u) (retired)
};

// What the runs are made of.
struct RiskModel {
    double lumpSum = 0;
    double startRowYear = 0;  // the year of the row before the first span (0)
    std::vector<RiskSpan> spans;
    // The row of the retirement date (rows count the start as row 0).
    std::size_t retirementRow = 0;
    // Today's money at retirement and at the end: the plan's inflation
    // growth to those dates.
    double inflationToRetirement = 1;
    double inflationToEnd = 1;
    std::size_t rows() const { return spans.size() + 1; }
};

// The model of the plan `in` (whose model and results these are) at
// volatility `volatility` (a fraction).
RiskModel risk_model(const PlanModel& model, const PlanInputs& in, const PlanResults& results, double volatility);

// The runs' results, by run number.
struct RiskRuns {
    std::size_t runs = 0;
    std::size_t rows = 0;
    // balances[row * runs + run]
    std::unique_ptr<double[]> balances;
    // The smallest starting yearly deposit rate that makes the run's money
    // last.
    std::unique_ptr<double[]> lastingDeposit;
    // When the money ran out, in years from now (NaN: it lasted).
    std::unique_ptr<double[]> ranOut;
    // The first row from which the money has not lasted (rows: it lasted).
    std::unique_ptr<std::uint32_t[]> failRow;
    // The run's arithmetic went beyond the range of a double.
    std::unique_ptr<std::uint8_t[]> overflowed;
};

// Room for `runs` runs of `model`. Throws std::bad_alloc.
RiskRuns make_risk_runs(const RiskModel& model, std::size_t runs);

// Runs [begin, end) of `seed` with the starting yearly deposit rate
// `depositRate`, into `out`.
void simulate_risk(const RiskModel& model, double depositRate, std::uint64_t seed, std::size_t begin,
                   std::size_t end, RiskRuns& out);

// The percentiles written for each row (nearest rank).
inline constexpr std::array<int, 7> kRiskPercentiles{5, 10, 25, 50, 75, 90, 95};
// The shares of runs whose deposit is told.
inline constexpr std::array<int, 4> kRiskShares{50, 75, 90, 95};
// The percentiles of the time the money runs out.
inline constexpr std::array<int, 3> kRanOutPercentiles{10, 50, 90};

struct RiskRow {
    double year = 0;
    SchedulePhase phase = SchedulePhase::Start;
    std::array<double, kRiskPercentiles.size()> balance{};
    double lasting = 1;  // the share of runs whose money has lasted to here
};

struct RiskSummary {
    std::size_t runs = 0;
    std::size_t overflowed = 0;  // counted apart: in nothing below
    std::size_t lasted = 0;
    std::vector<RiskRow> rows;
    std::size_t retirementRow = 0;
    double inflationToRetirement = 1;
    double inflationToEnd = 1;
    // The first monthly deposit that makes the money last in each share of
    // kRiskShares of the runs: the share's nearest-rank quantile of the
    // runs' own smallest deposits.
    std::array<double, kRiskShares.size()> depositFor{};
    std::size_t ranOutRuns = 0;
    std::array<double, kRanOutPercentiles.size()> ranOut{};
    std::size_t computed() const { return runs - overflowed; }
};

// The nearest-rank P-th percentile's index (from 0) among n values: the
// value at rank ceil(P n / 100), at least the first.
std::size_t nearest_rank_index(int percent, std::size_t n);

// Counts and sorts the runs (whose balances it reorders), on `runner`.
// Nothing when an interrupt stopped it.
std::optional<RiskSummary> summarize_risk(const RiskModel& model, RiskRuns& runs, console::WorkRunner& runner);

// Wilson's score interval for k of n at z = 1.96.
struct ShareInterval {
    double low = 0;
    double high = 0;
};
ShareInterval wilson_interval(std::size_t k, std::size_t n);

}  // namespace planner
