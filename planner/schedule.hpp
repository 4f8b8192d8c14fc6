// The year-by-year schedule of one plan: the way from now to the end of the
// retirement, in the plan's own continuous model, so that its figures agree
// with the plan's five results by construction.
//
// Rows are points in time: now; the end of each whole year of saving; the
// retirement date; the end of each whole year of retirement; the end of the
// retirement. A date already in the list is not written twice. Each row
// holds the rates in force at its time, what went in, what came out and the
// interest earned during the span since the row before, and the balance.
//
// Write i, d, f for the interest, deposit growth and inflation rates as
// fractions, L for the lump sum, P0 for the starting yearly deposit rate
// (12 times the Initial Monthly Payment), Y0 for the Initial Annual
// Provision, T1 for the years until retirement, and
//
//     W(x, t) = (e^(x t) - 1) / x   (t when x = 0)
//     V(a, b, t) = e^(b t) W(a - b, t)   a stream growing at a, earning b
//
// Saving, s years from now: B(s) = L e^(i s) + P0 V(d, i, s), and the
// deposits of a span [a, b] are P0 e^(d a) W(d, b - a). Where the plan's
// deposit factor takes its equal-rates branch, V(d, i, s) = s e^(m s) with m
// the mean of i and d.
//
// Retired, u years after the retirement date: B = B(T1) e^(i u) -
// Y0 V(f, i, u), and the income of a span is Y0 e^(f a) W(f, b - a). Where
// the plan's capital takes its equal-rates branch, V(f, i, u) = u e^(i u).
//
// The interest of a span is what the balance gained beyond the money that
// went in and came out, the integral of i B over the span, so that in every
// row paid_in + interest - taken_out is the change of balance.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.hpp"
#include "planner/detached.hpp"
#include "planner/options.hpp"
#include "planner/plan.hpp"

namespace planner {

enum class SchedulePhase : std::uint8_t { Start, Saving, Retired };

// The phase's word in the table: "start", "saving", "retired".
std::string_view phase_name(SchedulePhase phase);

// One point in time. A column that does not apply at this row is empty.
struct ScheduleRow {
    double year = 0;  // years from now
    SchedulePhase phase = SchedulePhase::Start;
    std::optional<double> depositMonthly;
    std::optional<double> incomeYearly;
    std::optional<double> paidIn;
    std::optional<double> takenOut;
    std::optional<double> interest;
    double balance = 0;
    double balanceToday = 0;
};

// The most rows a schedule may have.
inline constexpr double kMaxScheduleRows = 100000;

// How many rows the plan's schedule has (a double: the years may be huge).
double schedule_row_count(const PlanInputs& in);

// The rows of a plan whose results `results` are. `console` decides the
// equal-rates branches as the plan does. Returns the RunError number
// Overflow when a figure goes beyond the range of a double, else nothing.
std::optional<std::uint16_t> build_schedule(console::Console& console, const PlanInputs& in,
                                            const PlanResults& results, std::vector<ScheduleRow>& rows);

// What the schedule is checked against.
struct ScheduleChecks {
    double balanceAtRetirement = 0;
    double savingsAtRetirement = 0;
    double endBalance = 0;
    double largestBalance = 0;  // the largest balance from zero
    // The largest |paid_in + interest - taken_out - change of balance|.
    double largestRowDifference = 0;
};
ScheduleChecks check_schedule(const std::vector<ScheduleRow>& rows, const PlanResults& results);

// Money as the results are written: thousands separated, two decimals.
// A value that rounds to zero is "0.00", whatever its sign.
std::string format_money(double value);

// The table, aligned, with its header line and the footer of checks; every
// line ends with LF.
std::string format_schedule_text(const std::vector<ScheduleRow>& rows, const ScheduleChecks& checks);

// The comma-separated table with its header line; shortest round-trip
// numbers, empty fields where a column does not apply.
inline constexpr std::string_view kScheduleCsvHeader =
    "year,phase,deposit_monthly,income_yearly,paid_in,taken_out,interest,balance,balance_today";
std::string format_schedule_csv(const std::vector<ScheduleRow>& rows);

// One bar per row for the balance, the longest 60 columns, from a zero line;
// negative balances to its left. Block characters when `utf8`, "#" else.
inline constexpr int kChartWidth = 60;
std::string format_balance_chart(const std::vector<ScheduleRow>& rows, bool utf8);

// The seven figures of a plan in the form's order, separated by commas, each
// in the form's number syntax. On failure `error` names the figure.
bool parse_plan_figures(std::string_view figures, PlanInputs& in, std::string& error);

// The name of figure `index` (0 to 6) as the comma-separated plan line's
// header has it: interest, inflation, deposit_growth, lump_sum, provision,
// years_until, years_of.
std::string_view figure_name(int index);

// The figure of `in` at `index` (0 to 6), in the form's order.
double& figure_at(PlanInputs& in, int index);

enum class ScheduleFormat : std::uint8_t { Text, Csv };


// --schedule=FIGURES: the plan's schedule into `out` (text with its footer,
// and with `chart` the balance chart under it; or CSV, where `chart` adds
// nothing) and 0. Figures that do not read, or a schedule of more than
// kMaxScheduleRows rows: a message line in `err` and 2. A RunError of the
// plan: its message line in `err` and 1. `out` is empty unless 0 comes back.
// Messages begin "marquentis: " and end with LF; the caller writes `err` to
// standard error and `out` to standard output as they stand.
int run_schedule(std::string_view figures, ScheduleFormat format, bool chart, bool utf8, std::string& out,
                 std::string& err);

}  // namespace planner
