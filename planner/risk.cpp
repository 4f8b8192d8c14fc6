#include "planner/risk.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "console/devices.hpp"

namespace planner {

std::uint64_t risk_mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

namespace {
constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ULL;
}

std::uint64_t risk_run_key(std::uint64_t seed, std::uint64_t run) { return risk_mix(risk_mix(seed) ^ run); }

std::uint64_t risk_draw(std::uint64_t key, std::uint64_t k) { return risk_mix(key + (k + 1) * kGolden); }

double risk_uniform(std::uint64_t draw) {
    return (static_cast<double>(draw >> 11) + 0.5) * 0x1p-53;
}

// Wichura, "The percentage points of the normal distribution", Applied
// Statistics 37 (1988), algorithm AS 241 (PPND16).
double normal_quantile(double u) {
    const double q = u - 0.5;
    if (std::fabs(q) <= 0.425) {
        const double r = 0.180625 - q * q;
        return q *
               (((((((2.5090809287301226727e+3 * r + 3.3430575583588128105e+4) * r + 6.7265770927008700853e+4) * r +
                    4.5921953931549871457e+4) * r + 1.3731693765509461125e+4) * r + 1.9715909503065514427e+3) * r +
                 1.3314166789178437745e+2) * r + 3.3871328727963666080e+0) /
               (((((((5.2264952788528545610e+3 * r + 2.8729085735721942674e+4) * r + 3.9307895800092710610e+4) * r +
                    2.1213794301586595867e+4) * r + 5.3941960214247511077e+3) * r + 6.8718700749205790830e+2) * r +
                 4.2313330701600911252e+1) * r + 1.0);
    }
    double r = q < 0 ? u : 1.0 - u;
    r = std::sqrt(-std::log(r));
    double value;
    if (r <= 5.0) {
        r -= 1.6;
        value = (((((((7.74545014278341407640e-4 * r + 2.27238449892691845833e-2) * r + 2.41780725177450611770e-1) * r +
                     1.27045825245236838258e+0) * r + 3.64784832476320460504e+0) * r + 5.76949722146069140550e+0) * r +
                  4.63033784615654529590e+0) * r + 1.42343711074968357734e+0) /
                (((((((1.05075007164441684324e-9 * r + 5.47593808499534494600e-4) * r + 1.51986665636164571966e-2) * r +
                     1.48103976427480074590e-1) * r + 6.89767334985100004550e-1) * r + 1.67638483018380384940e+0) * r +
                  2.05319162663775882187e+0) * r + 1.0);
    } else {
        r -= 5.0;
        value = (((((((2.01033439929228813265e-7 * r + 2.71155556874348757815e-5) * r + 1.24266094738807843860e-3) * r +
                     2.65321895265761230930e-2) * r + 2.96560571828504891230e-1) * r + 1.78482653991729133580e+0) * r +
                  5.46378491116411436990e+0) * r + 6.65790464350110377720e+0) /
                (((((((2.04426310338993978564e-15 * r + 1.42151175831644588870e-7) * r + 1.84631831751005468180e-5) * r +
                     7.86869131145613259100e-4) * r + 1.48753612908506148525e-2) * r + 1.36929880922735805310e-1) * r +
                  5.99832206555887937690e-1) * r + 1.0);
    }
    return q < 0 ? -value : value;
}

namespace {

// W(x, t) = (e^(x t) - 1) / x, t when x = 0, from x t.
inline double stream_factor(double xt, double t) { return xt == 0 ? t : std::expm1(xt) / xt * t; }

// V(growth, r, t): the value after t years of a stream starting at 1 a
// year, growing at `growth` and earning r; `growthT` is growth t, `rt` is
// r t and `eRt` e^(r t). Written as e^(r t) W(growth - r, t), but for a
// stream that grows so much faster than it earns that e^((growth - r) t)
// would overflow where V does not: there as e^(growth t) W(r - growth, t).
// (A test on the side alone would be as likely to go either way with a rate
// drawn at random, and cost a mispredicted branch in most spans.)
inline double stream_value(double growthT, double rt, double eRt, double t) {
    const double xt = growthT - rt;
    if (xt > 512) [[unlikely]]
        return std::exp(growthT) * stream_factor(-xt, t);
    return eRt * stream_factor(xt, t);
}

RiskSpan make_span(double year, SchedulePhase phase, double from, double to, double i, double v, double growth,
                   double flowAtStart) {
    RiskSpan span;
    span.year = year;
    span.phase = phase;
    span.length = to - from;
    span.meanGrowth = i * span.length;
    span.spread = v * std::sqrt(span.length);
    span.flowGrowth = growth;
    span.flowAtStart = flowAtStart;
    return span;
}

}  // namespace

RiskModel risk_model(const PlanModel& model, const PlanInputs& in, const PlanResults& results, double volatility) {
    RiskModel risk;
    risk.lumpSum = in.startingLumpSum;
    const double i = model.interestRate;
    const double d = model.depositGrowthRate;
    const double f = model.inflationRate;
    const double t1 = in.yearsUntilRetirement;
    const double t2 = in.yearsOfRetirement;
    const double y0 = results.initialAnnualProvision;
    // The schedule's rows: the end of each whole year of saving and the
    // retirement date; the end of each whole year of retirement (but for a
    // date already written) and the end.
    double from = 0;
    for (double k = 1; k < t1; ++k) {
        risk.spans.push_back(make_span(k, SchedulePhase::Saving, from, k, i, volatility, d, std::exp(d * from)));
        from = k;
    }
    risk.spans.push_back(make_span(t1, SchedulePhase::Saving, from, t1, i, volatility, d, std::exp(d * from)));
    risk.retirementRow = risk.spans.size();
    if (t2 != 0) {
        const double endYear = t1 + t2;
        double after = 0;
        for (double k = 1; k < t2; ++k) {
            const double year = t1 + k;
            if (year == risk.spans.back().year || year == endYear) continue;
            risk.spans.push_back(
                make_span(year, SchedulePhase::Retired, after, k, i, volatility, f, y0 * std::exp(f * after)));
            after = k;
        }
        risk.spans.push_back(
            make_span(endYear, SchedulePhase::Retired, after, t2, i, volatility, f, y0 * std::exp(f * after)));
    }
    risk.inflationToRetirement = model.inflationToRetirement;
    risk.inflationToEnd = model.inflationToRetirement * model.inflationInRetirement;
    return risk;
}

RiskRuns make_risk_runs(const RiskModel& model, std::size_t runs) {
    RiskRuns out;
    out.runs = runs;
    out.rows = model.rows();
    // Left unset: every entry is written by its run.
    out.balances.reset(new double[out.rows * runs]);
    out.lastingDeposit.reset(new double[runs]);
    out.ranOut.reset(new double[runs]);
    out.failRow.reset(new std::uint32_t[runs]);
    out.overflowed.reset(new std::uint8_t[runs]);
    return out;
}

namespace {

// The balance `t` years into retired span `span` that began at `start`,
// its log growth over the whole span being `logGrowth`.
double retired_balance_inside(const RiskSpan& span, double start, double logGrowth, double t) {
    const double rt = logGrowth / span.length * t;
    const double eRt = std::exp(rt);
    const double growthT = span.flowGrowth * t;
    return start * eRt - span.flowAtStart * stream_value(growthT, rt, eRt, t);
}

}  // namespace

void simulate_risk(const RiskModel& model, double depositRate, std::uint64_t seed, std::size_t begin,
                   std::size_t end, RiskRuns& out) {
    const std::size_t rows = model.rows();
    const std::size_t spans = model.spans.size();
    const std::size_t saving = model.retirementRow;  // the saving spans come first
    const RiskSpan* span = model.spans.data();
    // What a span's step takes that no draw changes: its flow's growth over
    // the span, d D or f D.
    std::vector<double> flowGrowthT(spans);
    for (std::size_t k = 0; k < spans; ++k) flowGrowthT[k] = span[k].flowGrowth * span[k].length;
    // The run's log growth and growth factor of each span, its flow; and
    // its A and C at each row.
    std::vector<double> logGrowth(spans), growth(spans), flows(spans);
    std::vector<double> a(rows), c(rows);
    const std::size_t runs = out.runs;
    double* balances = out.balances.get();
    for (std::size_t n = begin; n < end; ++n) {
        const std::uint64_t key = risk_run_key(seed, n);
        // First the draws, then the spans' growths and flows (calls into
        // libm with nothing else live across them), then the balances
        // stepped from those: each loop keeps its values in registers.
        double* const lgRun = logGrowth.data();
        double* const gRun = growth.data();
        double* const flowRun = flows.data();
        for (std::size_t k = 0; k < spans; ++k)
            lgRun[k] = span[k].meanGrowth + span[k].spread * normal_quantile(risk_uniform(risk_draw(key, k)));
        for (std::size_t k = 0; k < spans; ++k) {
            const double lg = lgRun[k];
            const double g = std::exp(lg);
            gRun[k] = g;
            flowRun[k] = span[k].flowAtStart * stream_value(flowGrowthT[k], lg, g, span[k].length);
        }
        double lump = model.lumpSum;
        double deposits = 0;
        double* const aRow = a.data();
        double* const cRow = c.data();
        balances[n] = lump;
        double largest = std::fabs(lump);
        // A NaN or an infinity anywhere ends in a balance.
        bool finite = largest <= std::numeric_limits<double>::max();
        for (std::size_t k = 0; k < saving; ++k) {
            lump *= gRun[k];
            deposits = deposits * gRun[k] + flowRun[k];
            const double balance = lump + depositRate * deposits;
            balances[(k + 1) * runs + n] = balance;
            const double size = std::fabs(balance);
            finite = finite && size <= std::numeric_limits<double>::max();
            largest = std::max(largest, size);
        }
        // A and C are kept from the retirement date on, where the money is
        // checked.
        aRow[saving] = lump;
        cRow[saving] = deposits;
        for (std::size_t k = saving; k < spans; ++k) {
            lump = lump * gRun[k] - flowRun[k];
            deposits *= gRun[k];
            const double balance = lump + depositRate * deposits;
            balances[(k + 1) * runs + n] = balance;
            aRow[k + 1] = lump;
            cRow[k + 1] = deposits;
            const double size = std::fabs(balance);
            finite = finite && size <= std::numeric_limits<double>::max();
            largest = std::max(largest, size);
        }

        out.overflowed[n] = finite ? 0 : 1;
        out.failRow[n] = static_cast<std::uint32_t>(rows);
        out.ranOut[n] = std::numeric_limits<double>::quiet_NaN();
        if (!finite) {
            out.lastingDeposit[n] = std::numeric_limits<double>::quiet_NaN();
            continue;
        }
        const double tolerance = std::max(0.005, 1e-12 * largest);
        // The smallest deposit rate with A + p C >= -tolerance at every row
        // from the retirement date: the largest (-tolerance - A) / C, C being
        // positive there (the deposits with their interest) unless it has
        // underflowed. A quotient is kept only where it is the largest yet;
        // every row's is taken, none waiting on the one before, and the
        // choice is a select, not a branch.
        double needed = -std::numeric_limits<double>::infinity();
        std::size_t failed = rows;
        for (std::size_t k = saving; k < rows; ++k) {
            const double shortBy = -tolerance - a[k];
            const double ck = c[k];
            const bool owing = ck > 0;
            const double quotient = shortBy / (owing ? ck : 1.0);
            const bool larger = owing ? shortBy > needed * ck : shortBy > 0;
            const double candidate = owing ? quotient : std::numeric_limits<double>::infinity();
            needed = larger ? candidate : needed;
            if (failed == rows && a[k] + depositRate * ck < -tolerance) failed = k;
        }
        out.lastingDeposit[n] = needed;
        out.failRow[n] = static_cast<std::uint32_t>(failed);
        if (failed == rows) continue;
        const double rowYear = failed == 0 ? 0 : span[failed - 1].year;
        if (failed == saving) {
            out.ranOut[n] = rowYear;
            continue;
        }
        // Inside the span that ends at the failing row, from a balance not
        // below zero to one below it: the curve is smooth over a year, and
        // two steps of false position (the Illinois form, which halves the
        // weight of an end that stays) and the line between the ends then
        // place the crossing well inside a hundredth of a year.
        const RiskSpan& s = span[failed - 1];
        const double lg = logGrowth[failed - 1];
        const double start = a[failed - 1] + depositRate * c[failed - 1];
        double low = 0, high = s.length;
        double atLow = start, atHigh = a[failed] + depositRate * c[failed];
        int kept = 0;  // which end stayed last: -1 low, 1 high
        double crossing = low;
        for (int attempt = 0; attempt < 2 && atLow > 0; ++attempt) {
            crossing = low + (high - low) * atLow / (atLow - atHigh);
            const double atCrossing = retired_balance_inside(s, start, lg, crossing);
            if (atCrossing >= 0) {
                low = crossing;
                atLow = atCrossing;
                if (kept == 1) atHigh /= 2;
                kept = 1;
            } else {
                high = crossing;
                atHigh = atCrossing;
                if (kept == -1) atLow /= 2;
                kept = -1;
            }
        }
        if (atLow > 0) crossing = low + (high - low) * atLow / (atLow - atHigh);
        const double startYear = failed - 1 == 0 ? model.startRowYear : span[failed - 2].year;
        out.ranOut[n] = startYear + crossing;
    }
}

std::size_t nearest_rank_index(int percent, std::size_t n) {
    if (n == 0) return 0;
    const std::size_t rank = (static_cast<std::size_t>(percent) * n + 99) / 100;
    return rank == 0 ? 0 : rank - 1;
}

namespace {

// The values at the percentiles `percents` (ascending) of values[0, n),
// which it reorders.
template <std::size_t N>
std::array<double, N> percentiles_of(double* values, std::size_t n, const std::array<int, N>& percents) {
    std::array<double, N> out{};
    std::size_t from = 0;
    for (std::size_t p = 0; p < N; ++p) {
        const std::size_t index = nearest_rank_index(percents[p], n);
        std::nth_element(values + from, values + index, values + n);
        out[p] = values[index];
        from = index;
    }
    return out;
}

}  // namespace

std::optional<RiskSummary> summarize_risk(const RiskModel& model, RiskRuns& runs, console::WorkRunner& runner) {
    RiskSummary summary;
    summary.runs = runs.runs;
    summary.retirementRow = model.retirementRow;
    summary.inflationToRetirement = model.inflationToRetirement;
    summary.inflationToEnd = model.inflationToEnd;
    const std::size_t rows = runs.rows;
    std::vector<std::size_t> failedAt(rows + 1, 0);
    std::vector<double> deposits;
    std::vector<double> ranOut;
    deposits.reserve(runs.runs);
    for (std::size_t n = 0; n < runs.runs; ++n) {
        if (runs.overflowed[n]) {
            ++summary.overflowed;
            continue;
        }
        ++failedAt[runs.failRow[n]];
        deposits.push_back(runs.lastingDeposit[n]);
        if (!std::isnan(runs.ranOut[n])) ranOut.push_back(runs.ranOut[n]);
    }
    const std::size_t computed = summary.computed();
    summary.lasted = failedAt[rows];
    summary.rows.resize(rows);
    std::size_t failedSoFar = 0;
    for (std::size_t k = 0; k < rows; ++k) {
        RiskRow& row = summary.rows[k];
        row.year = k == 0 ? model.startRowYear : model.spans[k - 1].year;
        row.phase = k == 0 ? SchedulePhase::Start : model.spans[k - 1].phase;
        failedSoFar += failedAt[k];
        row.lasting = computed == 0 ? 0 : static_cast<double>(computed - failedSoFar) / static_cast<double>(computed);
    }
    if (computed == 0) return summary;
    const std::size_t count = runs.runs;
    const std::uint8_t* overflowed = runs.overflowed.get();
    const bool done = runner.run(rows, 1, [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) {
            double* values = runs.balances.get() + k * count;
            // The runs that overflowed are left out.
            std::size_t kept = 0;
            for (std::size_t n = 0; n < count; ++n)
                if (!overflowed[n]) values[kept++] = values[n];
            summary.rows[k].balance = percentiles_of(values, kept, kRiskPercentiles);
        }
    });
    if (!done) return std::nullopt;
    const auto shares = percentiles_of(deposits.data(), deposits.size(), kRiskShares);
    for (std::size_t s = 0; s < shares.size(); ++s) summary.depositFor[s] = shares[s] / 12;
    summary.ranOutRuns = ranOut.size();
    if (!ranOut.empty()) summary.ranOut = percentiles_of(ranOut.data(), ranOut.size(), kRanOutPercentiles);
    return summary;
}

ShareInterval wilson_interval(std::size_t k, std::size_t n) {
    if (n == 0) return {};
    const double z = 1.96;
    const double nn = static_cast<double>(n);
    const double p = static_cast<double>(k) / nn;
    const double denominator = 1 + z * z / nn;
    const double centre = (p + z * z / (2 * nn)) / denominator;
    const double half = z * std::sqrt(p * (1 - p) / nn + z * z / (4 * nn * nn)) / denominator;
    return {std::max(0.0, centre - half), std::min(1.0, centre + half)};
}

}  // namespace planner
