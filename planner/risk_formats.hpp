// --risk's results written out: the text for a saver, the fan chart under
// it, and the comma-separated rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "planner/plan.hpp"
#include "planner/risk.hpp"

namespace planner {

// What the runs were asked.
struct RiskFacts {
    PlanResults results{};
    double interestPct = 0;
    double volatilityPct = 0;
    std::uint64_t seed = 1;
    double depositMonthly = 0;
    bool planDeposit = true;  // the deposit is the plan's Initial Monthly Payment
};

// A first monthly deposit of at least `monthly`, rounded up to the cent, so
// that the deposit told is enough.
double deposit_up_to_cent(double monthly);

// Money as the form's results show it ("$1,234.56").
std::string risk_money(double value);

// The text: the five results, what was run, the chance the money lasts
// with its interval, the deposit for each share, the balances at
// retirement and at the end, when the money runs out. Every line ends with
// LF and fits in 80 columns.
std::string format_risk_text(const RiskSummary& summary, const RiskFacts& facts);

// The fan chart of the balance by span, under the text: one row a span, the
// p10 to p90 band, the p25 to p75 band and the median, on one scale.
// Block characters when `utf8`; "=", "#" and "|" else.
inline constexpr int kFanWidth = 60;
std::string format_risk_chart(const RiskSummary& summary, bool utf8);

// One row a row of the schedule (year and phase as --schedule --csv writes
// them), the balance at each of kRiskPercentiles and `lasting`.
inline constexpr std::string_view kRiskCsvHeader = "year,phase,p5,p10,p25,p50,p75,p90,p95,lasting";
std::string format_risk_csv(const RiskSummary& summary);

}  // namespace planner
