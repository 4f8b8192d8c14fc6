// --risk=VOLATILITY FIGURES [--deposit=MONTHLY] [--runs=N] [--seed=N]
// [--threads=N] [--csv | --chart]: how likely the plan is to last when the
// interest varies (risk.hpp has the model), and what to save to be sure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "planner/options.hpp"
#include "planner/plan.hpp"

namespace console {
class WorkRunner;
}

namespace planner {

inline constexpr std::size_t kDefaultRiskRuns = 10000;
inline constexpr std::size_t kMaxRiskRuns = 1000000;
inline constexpr unsigned kMaxRiskThreads = 1024;
// The most balances the runs may hold (8 bytes each): 2 GiB.
inline constexpr std::size_t kMaxRiskBalances = std::size_t{1} << 28;

struct RiskRequest {
    PlanInputs inputs{};
    double volatilityPct = 0;
    std::optional<double> depositMonthly;  // else the plan's
    std::size_t runs = kDefaultRiskRuns;
    std::uint64_t seed = 1;
    std::optional<unsigned> threads;  // else every processor
};

// Reads --risk's options: true, or false with a message line in `error`
// (beginning "marquentis: ", ending with LF).
bool read_risk_request(const Options& options, RiskRequest& request, std::string& error);

enum class RiskOutput : std::uint8_t { Text, Chart, Csv };

// The runs on `runner`, and what they found in `out`: 0. A plan that cannot
// be computed: its message in `err`, 1; a plan whose schedule or runs would
// be too large, or years below zero: a message in `err`, 2. An interrupt:
// kBreakStatus, with `out` empty.
int run_risk(const RiskRequest& request, RiskOutput output, bool utf8, console::WorkRunner& runner, std::string& out,
             std::string& err);

}  // namespace planner
