// --risk's engine: the generator against its definition, the normal
// deviates' distribution, volatility 0 against the schedule, the runs
// against theory (a lognormal balance; a two-draw plan by quadrature), the
// deposit for a share of the runs, the layouts; and the worker threads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "console/arithmetic.hpp"
#include "console/devices.hpp"
#include "planner/detached.hpp"
#include "planner/risk.hpp"
#include "planner/risk_formats.hpp"
#include "planner/schedule.hpp"
#include "platform/worker_threads.hpp"

namespace {

using planner::PlanInputs;
using planner::PlanModel;
using planner::PlanResults;
using planner::RiskModel;
using planner::RiskRuns;
using planner::RiskSummary;

// The work done in order on the calling thread.
class SerialRunner final : public console::WorkRunner {
public:
    unsigned threads() const override { return 1; }
    bool run(std::size_t count, std::size_t, const std::function<void(std::size_t, std::size_t)>& task) override {
        if (count != 0) task(0, count);
        return true;
    }
};

struct Plan {
    PlanInputs in{};
    PlanResults results{};
    PlanModel model{};
};

Plan plan_of(const PlanInputs& in) {
    console::establish_arithmetic();
    Plan plan;
    plan.in = in;
    planner::DetachedPlanner planner;
    EXPECT_FALSE(planner.compute(in, plan.results, &plan.model).has_value());
    return plan;
}

struct Simulated {
    RiskModel model;
    RiskRuns runs;
    RiskSummary summary;
};

Simulated simulate(const Plan& plan, double volatility, std::size_t runs, double depositRate, std::uint64_t seed = 1) {
    Simulated s;
    s.model = planner::risk_model(plan.model, plan.in, plan.results, volatility);
    s.runs = planner::make_risk_runs(s.model, runs);
    planner::simulate_risk(s.model, depositRate, seed, 0, runs, s.runs);
    SerialRunner serial;
    s.summary = *planner::summarize_risk(s.model, s.runs, serial);
    return s;
}

double standard_normal_cdf(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

// The 99.9 % range of Binomial(n, p), by its normal approximation.
bool within_binomial_range(std::size_t count, std::size_t n, double p) {
    const double mean = static_cast<double>(n) * p;
    const double sd = std::sqrt(mean * (1 - p));
    return std::fabs(static_cast<double>(count) - mean) <= 3.2905 * sd;
}

// The first draws of four runs, and their normal deviates, as
// risk_generator_values.py works them out from the definition.
struct GeneratorCase {
    std::uint64_t seed, run, key;
    std::uint64_t draws[4];
    double normals[4];
};
constexpr GeneratorCase kGeneratorCases[] = {
    {1ULL, 0ULL, 0x7AB40E090F363A7DULL,
     {0x4181B152FB77616FULL, 0x169C646D52269D62ULL, 0x4A5DE8D8D53B7280ULL, 0x90F7EFBD6C5ECAF3ULL},
     {-0.6560834906002523, -1.3511489804710475, -0.5519379122927842, 0.16691925935123192}},
    {1ULL, 1ULL, 0x83EC686C1600460AULL,
     {0x275F2AE791FEF8A1ULL, 0x0091F1CF4437D33EULL, 0xEE57A3A974D5F617ULL, 0x98024B1F6CCEE9E2ULL},
     {-1.020288228331821, -2.8440879796458813, 1.483466687985935, 0.23729233317829043}},
    {0ULL, 0ULL, 0x0000000000000000ULL,
     {0xE220A8397B1DCDAFULL, 0x6E789E6AA1B965F4ULL, 0x06C45D188009454FULL, 0xF88BB8A8724C81ECULL},
     {1.1917013116694632, -0.17248532921813475, -1.9360012882743591, 1.8939168791164485}},
    {18446744073709551615ULL, 999999ULL, 0x94DF17FC95958B84ULL,
     {0x630A5BF490D13875ULL, 0xC97F5CC9737859A7ULL, 0x573FA623CC9F1315ULL, 0xB1969A49D9DC13D4ULL},
     {-0.2874684740794875, 0.7963980582139173, -0.41023998387943333, 0.5063777792539054}},
};

TEST(RiskGenerator, FirstDrawsAreThoseOfItsDefinition) {
    for (const GeneratorCase& c : kGeneratorCases) {
        SCOPED_TRACE("seed " + std::to_string(c.seed) + " run " + std::to_string(c.run));
        ASSERT_EQ(planner::risk_run_key(c.seed, c.run), c.key);
        for (std::uint64_t k = 0; k < 4; ++k) {
            EXPECT_EQ(planner::risk_draw(c.key, k), c.draws[k]) << k;
            const double z = planner::normal_quantile(planner::risk_uniform(c.draws[k]));
            EXPECT_NEAR(z, c.normals[k], 1e-15 * (1 + std::fabs(c.normals[k]))) << k;
        }
    }
    // The uniform stays strictly inside (0, 1).
    EXPECT_EQ(planner::risk_uniform(0), 0x1p-54);
    EXPECT_EQ(planner::risk_uniform(~0ULL), 1 - 0x1p-54);
}

TEST(RiskGenerator, NormalQuantileInvertsTheDistributionInEveryRegion) {
    // From the far tail (|x| > 6.7 is AS 241's third region) through the
    // middle; above the middle 1 - u loses the digits that would tell.
    for (double x = -9; x <= 2; x += 0.125) {
        const double u = standard_normal_cdf(x);
        EXPECT_NEAR(planner::normal_quantile(u), x, 2e-14 * (1 + std::fabs(x))) << x;
    }
    EXPECT_EQ(planner::normal_quantile(0.5), 0.0);
    EXPECT_NEAR(planner::normal_quantile(0.975), 1.959963984540054, 1e-15);
    EXPECT_EQ(planner::normal_quantile(0.25), -planner::normal_quantile(0.75));
}

TEST(RiskGenerator, DeviatesHaveTheStandardNormalsMomentsAndTails) {
    constexpr std::size_t kRuns = 10000, kDraws = 100, kN = kRuns * kDraws;
    double sum = 0, squares = 0;
    std::size_t beyond196 = 0, below3 = 0, above3 = 0;
    for (std::size_t n = 0; n < kRuns; ++n) {
        const std::uint64_t key = planner::risk_run_key(7, n);
        for (std::size_t k = 0; k < kDraws; ++k) {
            const double z = planner::normal_quantile(planner::risk_uniform(planner::risk_draw(key, k)));
            sum += z;
            squares += z * z;
            beyond196 += std::fabs(z) > 1.959963984540054;
            below3 += z < -3;
            above3 += z > 3;
        }
    }
    const double mean = sum / kN;
    const double variance = squares / kN - mean * mean;
    // Five standard errors: 1/sqrt(n) for the mean, sqrt(2/n) for the variance.
    EXPECT_LT(std::fabs(mean), 5 / std::sqrt(double(kN)));
    EXPECT_LT(std::fabs(variance - 1), 5 * std::sqrt(2.0 / kN));
    EXPECT_TRUE(within_binomial_range(beyond196, kN, 0.05)) << beyond196;
    EXPECT_TRUE(within_binomial_range(below3, kN, standard_normal_cdf(-3))) << below3;
    EXPECT_TRUE(within_binomial_range(above3, kN, standard_normal_cdf(-3))) << above3;
}

// At volatility 0 every run is the schedule itself.
TEST(RiskEngine, VolatilityZeroIsTheSchedule) {
    const PlanInputs plans[] = {
        {8, 3, 3, 0, 40000, 25, 20},           // the general branches
        {5, 5, 5, 0, 100, 2, 3},               // both equal-rates branches
        {10, 5, 5, 0, 100, 1, 1},              // the first worked example
        {6, 2, 4, 1000, 30000, 10.5, 7.25},    // part-years at both ends
        {4, 2, 3, 5000, 20000, 0.4, 0.3},      // part-years only
        {7, 2, 3, 500000, 30000, 10, 0},       // no retirement, a negative deposit
        {-2, 1, 6, -20000, 12000, 15, 30},     // a negative interest and a debt at the start
    };
    for (const PlanInputs& in : plans) {
        SCOPED_TRACE(std::to_string(in.interestRatePct) + "," + std::to_string(in.yearsUntilRetirement) + "," +
                     std::to_string(in.yearsOfRetirement));
        const Plan plan = plan_of(in);
        std::vector<planner::ScheduleRow> rows;
        ASSERT_FALSE(planner::build_schedule(plan.model, plan.in, plan.results, rows).has_value());
        const Simulated s = simulate(plan, 0, 3, 12 * plan.results.initialMonthlyPayment);
        const planner::ScheduleChecks checks = planner::check_schedule(rows, plan.results);
        const double bound = 1e-12 * checks.largestBalance;
        ASSERT_EQ(s.summary.rows.size(), rows.size());
        for (std::size_t k = 0; k < rows.size(); ++k) {
            EXPECT_EQ(s.summary.rows[k].year, rows[k].year) << k;
            EXPECT_EQ(s.summary.rows[k].phase, rows[k].phase) << k;
            for (const double balance : s.summary.rows[k].balance) EXPECT_NEAR(balance, rows[k].balance, bound) << k;
            EXPECT_EQ(s.summary.rows[k].lasting, 1.0) << k;
        }
        EXPECT_NEAR(s.summary.rows[s.summary.retirementRow].balance[3], plan.results.savingsAtRetirement, bound);
        EXPECT_EQ(s.summary.lasted, 3u);
        EXPECT_EQ(s.summary.ranOutRuns, 0u);
        // The deposit for every share is the plan's, within the tolerance
        // of half a cent in the balance.
        for (const double deposit : s.summary.depositFor) {
            EXPECT_LE(deposit, plan.results.initialMonthlyPayment + 1e-9 * std::fabs(plan.results.initialMonthlyPayment));
            EXPECT_NEAR(deposit, plan.results.initialMonthlyPayment, 0.005);
        }
    }
}

// No flows: the end balance is lognormal, log B ~ N(ln L + i T, v^2 T).
TEST(RiskEngine, WithoutFlowsTheBalanceIsLognormal) {
    constexpr double kI = 0.05, kV = 0.2;
    RiskModel model;
    model.lumpSum = 1000;
    double total = 0;
    for (const double length : {1.0, 0.5, 2.5}) {
        planner::RiskSpan span;
        total += length;
        span.year = total;
        span.length = length;
        span.meanGrowth = kI * length;
        span.spread = kV * std::sqrt(length);
        model.spans.push_back(span);
    }
    model.retirementRow = model.spans.size();
    constexpr std::size_t kN = 1000000;
    RiskRuns runs = planner::make_risk_runs(model, kN);
    planner::simulate_risk(model, 0, 3, 0, kN, runs);
    const double* end = runs.balances.get() + (model.rows() - 1) * kN;
    // p and the standard normal's quantile at p.
    const std::pair<double, double> quantiles[] = {
        {0.001, -3.090232306167813}, {0.01, -2.3263478740408408}, {0.1, -1.2815515655446004},
        {0.25, -0.6744897501960817}, {0.5, 0.0},                 {0.75, 0.6744897501960817},
        {0.9, 1.2815515655446004},   {0.99, 2.3263478740408408}, {0.999, 3.090232306167813},
    };
    for (const auto& [p, z] : quantiles) {
        const double quantile = model.lumpSum * std::exp(kI * total + kV * std::sqrt(total) * z);
        const std::size_t below = static_cast<std::size_t>(std::count_if(end, end + kN, [&](double b) { return b < quantile; }));
        EXPECT_TRUE(within_binomial_range(below, kN, p)) << "p " << p << ": " << below;
    }
}

// One year until retirement and one of it: two draws. The chance that the
// money lasts, by quadrature over the first draw of the second draw's
// threshold, against the simulated count's Wilson interval.
TEST(RiskEngine, TwoDrawPlanAgreesWithQuadrature) {
    const Plan plan = plan_of({6, 2, 3, 0, 10000, 1, 1});
    constexpr double kV = 0.2;
    const double i = 0.06, f = 0.02, d = 0.03;
    const double p0 = 12 * plan.results.initialMonthlyPayment;
    const double y0 = plan.results.initialAnnualProvision;
    // A unit stream over one year growing at g and earning r: the integral
    // of e^(g s) e^(r (1 - s)), with expm1 where g is close to r.
    const auto stream = [](double g, double r) { return g == r ? std::exp(r) : std::exp(r) * std::expm1(g - r) / (g - r); };
    const auto end_balance = [&](double z1, double z2) {
        const double atRetirement = p0 * stream(d, i + kV * z1);
        const double r2 = i + kV * z2;
        return atRetirement * std::exp(r2) - y0 * stream(f, r2);
    };
    // The end balance rises with the second draw: the chance it lasts, for
    // a first draw, is that of the second above the root.
    const auto lasting_given = [&](double z1) {
        double low = -40, high = 40;
        for (int step = 0; step < 100; ++step) {
            const double mid = (low + high) / 2;
            (end_balance(z1, mid) >= 0 ? high : low) = mid;
        }
        return 1 - standard_normal_cdf(high);
    };
    constexpr int kSteps = 4000;
    constexpr double kFrom = -10, kTo = 10, kH = (kTo - kFrom) / kSteps;
    double integral = 0;
    for (int s = 0; s <= kSteps; ++s) {
        const double z = kFrom + s * kH;
        const double weight = (s == 0 || s == kSteps) ? 1 : (s % 2 ? 4 : 2);
        integral += weight * std::exp(-z * z / 2) / std::sqrt(2 * M_PI) * lasting_given(z);
    }
    const double chance = integral * kH / 3;

    const Simulated s = simulate(plan, kV, 1000000, p0, 11);
    const planner::ShareInterval interval = planner::wilson_interval(s.summary.lasted, s.summary.computed());
    EXPECT_GT(chance, 0.3);
    EXPECT_LT(chance, 0.7);
    EXPECT_LE(interval.low, chance) << s.summary.lasted;
    EXPECT_GE(interval.high, chance) << s.summary.lasted;
}

TEST(RiskEngine, DepositForAShareMakesItLastThereAndACentLessDoesNot) {
    const Plan plan = plan_of({8, 3, 3, 0, 40000, 25, 20});
    constexpr std::size_t kN = 20000;
    const Simulated s = simulate(plan, 0.15, kN, 12 * plan.results.initialMonthlyPayment);
    for (std::size_t k = 0; k < planner::kRiskShares.size(); ++k) {
        const int share = planner::kRiskShares[k];
        SCOPED_TRACE(share);
        const double deposit = planner::deposit_up_to_cent(s.summary.depositFor[k]);
        const std::size_t needed = (static_cast<std::size_t>(share) * kN + 99) / 100;
        const Simulated enough = simulate(plan, 0.15, kN, 12 * deposit);
        EXPECT_GE(enough.summary.lasted, needed);
        const Simulated short_ = simulate(plan, 0.15, kN, 12 * (deposit - 0.01));
        EXPECT_LT(short_.summary.lasted, needed);
    }
    // The shares' deposits rise with the share.
    EXPECT_TRUE(std::is_sorted(s.summary.depositFor.begin(), s.summary.depositFor.end()));
}

TEST(RiskEngine, RunsDependOnTheirNumbersAloneAndOnTheSeed) {
    const Plan plan = plan_of({8, 3, 3, 0, 40000, 25, 20});
    const RiskModel model = planner::risk_model(plan.model, plan.in, plan.results, 0.15);
    constexpr std::size_t kN = 500;
    RiskRuns whole = planner::make_risk_runs(model, kN);
    RiskRuns pieces = planner::make_risk_runs(model, kN);
    RiskRuns other = planner::make_risk_runs(model, kN);
    const double p0 = 12 * plan.results.initialMonthlyPayment;
    planner::simulate_risk(model, p0, 5, 0, kN, whole);
    planner::simulate_risk(model, p0, 5, 300, kN, pieces);
    planner::simulate_risk(model, p0, 5, 0, 300, pieces);
    planner::simulate_risk(model, p0, 6, 0, kN, other);
    const std::size_t cells = model.rows() * kN;
    EXPECT_EQ(std::memcmp(whole.balances.get(), pieces.balances.get(), cells * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(whole.lastingDeposit.get(), pieces.lastingDeposit.get(), kN * sizeof(double)), 0);
    std::size_t differ = 0;
    for (std::size_t c = kN; c < cells; ++c) differ += whole.balances[c] != other.balances[c];
    EXPECT_EQ(differ, cells - kN);  // every balance but the start row's
}

TEST(RiskEngine, TheMoneyRunsOutInsideItsSpan) {
    // With the interest constant the balance is the schedule's curve, which
    // reaches zero where the closed form says; a deposit short of the plan's
    // makes it run out before the end.
    const Plan plan = plan_of({8, 3, 3, 0, 40000, 25, 20});
    const double p0 = 12 * plan.results.initialMonthlyPayment * 0.9;
    const Simulated s = simulate(plan, 0, 1, p0);
    ASSERT_EQ(s.summary.ranOutRuns, 1u);
    const double when = s.summary.ranOut[1];
    // The balance just before and just after, from the closed forms at the
    // constant rate: B(T1) e^(i u) - Y0 V(f, i, u).
    const double i = 0.08, f = 0.03, d = 0.03;
    const double atRetirement = p0 * (std::exp(i * 25) - std::exp(d * 25)) / (i - d);
    const auto retired = [&](double u) {
        return atRetirement * std::exp(i * u) - plan.results.initialAnnualProvision * (std::exp(i * u) - std::exp(f * u)) / (i - f);
    };
    EXPECT_GT(when, 25);
    EXPECT_LT(when, 45);
    EXPECT_GT(retired(when - 25 - 0.005), 0);
    EXPECT_LT(retired(when - 25 + 0.005), 0);
}

TEST(RiskEngine, ARunThatOverflowsIsCountedApart) {
    const Plan plan = plan_of({30, 3, 3, 0, 40000, 1000, 1000});
    const Simulated s = simulate(plan, 1.0, 2000, 12 * plan.results.initialMonthlyPayment);
    EXPECT_GT(s.summary.overflowed, 0u);
    EXPECT_LT(s.summary.overflowed, 2000u);
    EXPECT_LE(s.summary.lasted, s.summary.computed());
    for (const planner::RiskRow& row : s.summary.rows)
        for (const double balance : row.balance) EXPECT_TRUE(std::isfinite(balance));
    planner::RiskFacts facts;
    facts.results = plan.results;
    facts.volatilityPct = 100;
    const std::string text = planner::format_risk_text(s.summary, facts);
    EXPECT_NE(text.find(" runs go beyond the range of numbers and are left out"), std::string::npos) << text;
    std::string computed = std::to_string(s.summary.computed());
    if (computed.size() > 3) computed.insert(computed.size() - 3, ",");
    EXPECT_NE(text.find(" of " + computed + " runs"), std::string::npos) << text;
}

TEST(RiskStatistics, NearestRankAndWilson) {
    EXPECT_EQ(planner::nearest_rank_index(50, 10), 4u);   // rank 5
    EXPECT_EQ(planner::nearest_rank_index(90, 10), 8u);   // rank 9
    EXPECT_EQ(planner::nearest_rank_index(95, 10), 9u);   // rank ceil(9.5) = 10
    EXPECT_EQ(planner::nearest_rank_index(5, 10), 0u);    // rank ceil(0.5) = 1
    EXPECT_EQ(planner::nearest_rank_index(10, 1), 0u);
    // Wilson's interval for 5,012 of 10,000 (z = 1.96), worked by hand:
    // centre (p + z^2/2n) / (1 + z^2/n), half z sqrt(p q / n + z^2/4n^2) / (1 + z^2/n).
    const planner::ShareInterval w = planner::wilson_interval(5012, 10000);
    EXPECT_NEAR(w.low, 0.491401, 1e-6);
    EXPECT_NEAR(w.high, 0.510998, 1e-6);
    // None and all: the interval still has width, and stays in [0, 1].
    const planner::ShareInterval none = planner::wilson_interval(0, 100);
    EXPECT_EQ(none.low, 0);
    EXPECT_NEAR(none.high, 0.036994, 1e-6);
    const planner::ShareInterval all = planner::wilson_interval(100, 100);
    EXPECT_NEAR(all.low, 1 - 0.036994, 1e-6);
    EXPECT_NEAR(all.high, 1, 1e-15);
    EXPECT_EQ(planner::deposit_up_to_cent(846.101), 846.11);
    EXPECT_EQ(planner::deposit_up_to_cent(846.10), 846.10);
    EXPECT_EQ(planner::deposit_up_to_cent(-3.456), -3.45);
}

std::size_t columns_of(const std::string& line) {
    std::size_t n = 0;
    for (const unsigned char c : line) n += (c & 0xC0) != 0x80;
    return n;
}

// What the text tells beside the summary, for `plan` at the plan's own
// deposit.
planner::RiskFacts facts_of(const Plan& plan, double interestPct, double volatilityPct) {
    planner::RiskFacts facts;
    facts.results = plan.results;
    facts.interestPct = interestPct;
    facts.volatilityPct = volatilityPct;
    facts.depositMonthly = plan.results.initialMonthlyPayment;
    return facts;
}

TEST(RiskFormats, TextChartAndCsvFitAndAgreeWithTheSummary) {
    const Plan plan = plan_of({8, 3, 3, 2000000, 400000000, 25, 20});
    const Simulated s = simulate(plan, 0.3, 4000, 12 * plan.results.initialMonthlyPayment);
    const std::string text = planner::format_risk_text(s.summary, facts_of(plan, 8, 30));
    for (const bool utf8 : {false, true}) {
        const std::string all = text + planner::format_risk_chart(s.summary, utf8);
        std::size_t start = 0;
        while (start < all.size()) {
            const std::size_t end = all.find('\n', start);
            ASSERT_NE(end, std::string::npos);
            const std::string line = all.substr(start, end - start);
            EXPECT_LE(columns_of(line), 80u) << line;
            EXPECT_TRUE(line.empty() || line.back() != ' ') << line;
            start = end + 1;
        }
        if (!utf8) {
            for (const unsigned char c : all) EXPECT_LT(c, 0x80);
        }
    }
    const planner::ShareInterval w = planner::wilson_interval(s.summary.lasted, 4000);
    std::string lasted = std::to_string(s.summary.lasted);
    if (lasted.size() > 3) lasted.insert(lasted.size() - 3, ",");
    char expected[160];
    std::snprintf(expected, sizeof expected, "The money lasts in %s of 4,000 runs: %.1f %% (%.1f %% to %.1f %%)\n",
                  lasted.c_str(), 100.0 * static_cast<double>(s.summary.lasted) / 4000, 100 * w.low, 100 * w.high);
    EXPECT_NE(text.find(expected), std::string::npos) << expected << text;

    const std::string csv = planner::format_risk_csv(s.summary);
    EXPECT_EQ(csv.substr(0, csv.find('\n')), planner::kRiskCsvHeader);
    EXPECT_EQ(static_cast<std::size_t>(std::count(csv.begin(), csv.end(), '\n')), s.summary.rows.size() + 1);
    // The last row's lasting is the chance.
    const std::string last = csv.substr(csv.rfind('\n', csv.size() - 2) + 1);
    EXPECT_EQ(std::strtod(last.substr(last.rfind(',') + 1).c_str(), nullptr),
              static_cast<double>(s.summary.lasted) / 4000);
}

// Years are written as the schedule writes them: at most two decimals and no
// trailing zeros, in the titles, the times the money runs out and the chart.
TEST(RiskFormats, YearsHaveNoTrailingZeros) {
    struct Case {
        PlanInputs in;
        const char* retirement;
        const char* end;
        const char* chartRow;
    };
    const Case cases[] = {
        {{8, 3, 3, 0, 40000, 25, 20}, "(in 25 years)", "(in 45 years)", "\n45 "},
        {{8, 3, 3, 0, 40000, 25.5, 20.25}, "(in 25.5 years)", "(in 45.75 years)", "\n 40.5 "},
    };
    for (const Case& c : cases) {
        const Plan plan = plan_of(c.in);
        const Simulated s = simulate(plan, 0.15, 2000, 12 * plan.results.initialMonthlyPayment);
        const std::string text = planner::format_risk_text(s.summary, facts_of(plan, 8, 15));
        EXPECT_NE(text.find(std::string("The balance at retirement ") + c.retirement + "\n"), std::string::npos) << text;
        EXPECT_NE(text.find(std::string("The balance at the end ") + c.end + "\n"), std::string::npos) << text;
        ASSERT_GT(s.summary.ranOutRuns, 0u);
        const std::string when = text.substr(text.find("it does so after\n"));
        EXPECT_EQ(when.find("0 years"), std::string::npos) << when;
        EXPECT_EQ(when.find("0 at p"), std::string::npos) << when;
        EXPECT_NE(planner::format_risk_chart(s.summary, false).find(c.chartRow), std::string::npos) << c.chartRow;
    }
}

}  // namespace
