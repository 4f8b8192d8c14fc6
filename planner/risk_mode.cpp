/*
 * Carries --risk from its option texts to its output. read_risk_request turns the texts into a
 * RiskRequest, and run_risk takes that through the size limits, the plan itself, the risk model,
 * the simulated runs, their summary and the chosen format. The size limits come before the runs'
 * memory is asked for, and the summary only after all runs are done. Failures come back as a
 * message and a status; nothing is printed here.
 */
#include "planner/risk_mode.hpp"

#include <charconv>
#include <new>
#include <vector>

#include "console/devices.hpp"
#include "console/message_text.hpp"
#include "console/run/number_input.hpp"
#include "console/run_errors.hpp"
#include "planner/detached.hpp"
#include "planner/figures.hpp"
#include "planner/risk.hpp"
#include "planner/risk_formats.hpp"
#include "planner/schedule.hpp"

namespace planner {
namespace {

// Runs a thread takes at a time.
constexpr std::size_t kRunsAtATime = 256;

std::string message(std::string_view text) { return "marquentis: " + std::string(text) + "\n"; }

// A decimal integer from `low` to `high`, digits only.
std::optional<std::uint64_t> whole_number(std::string_view text, std::uint64_t low, std::uint64_t high) {
    // Refuses signs, blanks and points as well as the empty text, so "+5" and "1e6" are no numbers
    // here.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A number beyond 64 bits sets `ec` instead of wrapping round. For --seed this is what refuses
    // 18446744073709551616, since no value can be above its `high`.
    if (ec != std::errc{} || end != text.data() + text.size() || value < low || value > high) return std::nullopt;
    return value;
}

// The form's number syntax, but for the empty entry the form reads as 0:
// here it is a value left out.
std::optional<double> form_number(std::string_view text) {
    // Without this test an entry of blanks would count as 0, and an empty --risk= would run at
    // zero volatility.
    if (text.find_first_not_of(" \t") == std::string_view::npos) return std::nullopt;
    const console::ParsedNumber parsed = console::parse_number(text);
    if (parsed.error != console::NumberError::None) return std::nullopt;
    return parsed.value;
}

}  // namespace

// Stops at the first thing wrong, when `request` may already be partly filled, so it is to be used
// only after true. Options not given leave the request's defaults as they are.
bool read_risk_request(const Options& options, RiskRequest& request, std::string& error) {
    const auto volatility = form_number(options.risk.value_or(""));
    if (!volatility || *volatility < 0 || *volatility > 100) {
        error = message("--risk needs the volatility in % a year, 0 to 100: --risk=VOLATILITY, not '" +
                        console::escaped_text(options.risk.value_or("")) + "'");
        return false;
    }
    request.volatilityPct = *volatility;
    if (!options.figures) {
        error = message("--risk needs the figures after it: --risk=VOLATILITY I,F,D,L,A,T1,T2");
        return false;
    }
    if (!parse_plan_figures(*options.figures, request.inputs, error)) return false;
    // A span's spread takes the square root of its length, so no span may have a negative one.
    if (request.inputs.yearsUntilRetirement < 0 || request.inputs.yearsOfRetirement < 0) {
        error = message("--risk takes no negative years");
        return false;
    }
    if (options.deposit) {
        // Left without a value when the option is absent, which run_risk reads as the plan's own
        // deposit.
        request.depositMonthly = form_number(*options.deposit);
        if (!request.depositMonthly) {
            error = message("--deposit needs the first monthly deposit as a number, not '" +
                            console::escaped_text(*options.deposit) + "'");
            return false;
        }
    }
    if (options.runs) {
        const auto runs = whole_number(*options.runs, 1, kMaxRiskRuns);
        if (!runs) {
            // The limit is written out in this text, so it has to change together with
            // kMaxRiskRuns.
            error = message("--runs needs a whole number from 1 to 1000000, not '" +
                            console::escaped_text(*options.runs) + "'");
            return false;
        }
        request.runs = static_cast<std::size_t>(*runs);
    }
    if (options.seed) {
        const auto seed = whole_number(*options.seed, 0, UINT64_MAX);
        if (!seed) {
            error = message("--seed needs a whole number from 0 to 18446744073709551615, not '" +
                            console::escaped_text(*options.seed) +
                            "'");
            return false;
        }
        request.seed = *seed;
    }
    if (options.threads) {
        const auto threads = whole_number(*options.threads, 1, kMaxRiskThreads);
        if (!threads) {
            error = message("--threads needs a whole number from 1 to " + std::to_string(kMaxRiskThreads) +
                            ", not '" + console::escaped_text(*options.threads) + "'");
            return false;
        }
        request.threads = static_cast<unsigned>(*threads);
    }
    return true;
}

int run_risk(const RiskRequest& request, RiskOutput output, bool utf8, console::WorkRunner& runner, std::string& out,
             std::string& err) {
    // Cleared first, so that every early return leaves it empty.
    out.clear();
    const PlanInputs& in = request.inputs;
    // Kept as a double, because the years entered may give a count too large for an integer type.
    // It is converted for a message only once it is known to be within kMaxScheduleRows.
    const double rows = schedule_row_count(in);
    if (rows > kMaxScheduleRows) {
        err = message("a schedule of more than " + std::to_string(static_cast<long>(kMaxScheduleRows)) +
                      " rows is refused");
        return console::kUsageStatus;
    }
    // Every run holds a balance for each row. The limit is 2^28 = 268435456, so 1000000 runs may
    // have up to 268 rows. A plan of 30 years of saving and 25 of retirement has 1 + 29 + 1 + 24 +
    // 1 = 56.
    if (rows * static_cast<double>(request.runs) > static_cast<double>(kMaxRiskBalances)) {
        err = message(std::to_string(request.runs) + " runs of " + std::to_string(static_cast<long>(rows)) +
                      " rows would hold more than " + std::to_string(kMaxRiskBalances) +
                      " balances (2 GiB): fewer runs, or a shorter plan");
        return console::kUsageStatus;
    }
    DetachedPlanner planner;
    PlanResults results{};
    PlanModel model{};
    if (const auto error = planner.compute(in, results, &model)) {
        err = message(error->message());
        return console::kRunErrorStatus;
    }
    // The request has the volatility in percent and the model takes a fraction: 15 becomes 0.15.
    const RiskModel risk = risk_model(model, in, results, request.volatilityPct / 100);
    const double monthly = request.depositMonthly.value_or(results.initialMonthlyPayment);
    // The model's deposit is a yearly rate, as in the schedule: 500 a month is 6000 a year.
    const double depositRate = 12 * monthly;
    RiskRuns runs;
    try {
        runs = make_risk_runs(risk, request.runs);
    } catch (const std::bad_alloc&) {
        err = message("not enough memory for " + std::to_string(request.runs) + " runs");
        return console::kRunErrorStatus;
    }
    // A run's draws depend on the seed and its number alone, and its results are stored by that
    // number, so neither the block size nor the order of the blocks changes the output.
    const bool ran = runner.run(request.runs, kRunsAtATime, [&](std::size_t begin, std::size_t end) {
        simulate_risk(risk, depositRate, request.seed, begin, end, runs);
    });
    // After an interrupt some runs may be without results, so none are summarized.
    if (!ran) return console::kBreakStatus;
    const std::optional<RiskSummary> summary = summarize_risk(risk, runs, runner);
    if (!summary) return console::kBreakStatus;
    // Has to come before the formats: with no run computed there are no percentiles to show, and
    // the chance of lasting would be 0 / 0.
    if (summary->computed() == 0) {
        err = message(std::string(console::run_error_message(console::kOverflow)) +
                      " (every run goes beyond the range of numbers)");
        return console::kRunErrorStatus;
    }
    if (output == RiskOutput::Csv) {
        out = format_risk_csv(*summary);
        return console::kEndStatus;
    }
    RiskFacts facts;
    facts.results = results;
    facts.interestPct = in.interestRatePct;
    facts.volatilityPct = request.volatilityPct;
    facts.seed = request.seed;
    facts.depositMonthly = monthly;
    // Tells whether --deposit was absent, not whether the amounts agree: a --deposit equal to the
    // plan's payment is not marked as the plan's.
    facts.planDeposit = !request.depositMonthly;
    out = format_risk_text(*summary, facts);
    // The chart goes under the text and does not replace it, while the CSV above is returned
    // alone.
    if (output == RiskOutput::Chart) out += format_risk_chart(*summary, utf8);
    return console::kEndStatus;
}

}  // namespace planner
