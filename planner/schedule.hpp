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
//
// The rates and the branches are the plan's (PlanModel); P0 and Y0 are its
// results as shown. Between the plan's dates the balance is evaluated in
// extended precision.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "planner/plan.hpp"

namespace console {
class ArithmeticSink;
}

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

// The rows of the plan of `in`, whose model is `model` and whose results are
// `results`. Returns the RunError number Overflow when a figure goes beyond
// the range of a double, else nothing.
std::optional<std::uint16_t> build_schedule(const PlanModel& model, const PlanInputs& in,
                                            const PlanResults& results, std::vector<ScheduleRow>& rows);

// The same, the model computed through `sink` (a RunError of it is raised
// there, as the plan's own would be).
std::optional<std::uint16_t> build_schedule(console::ArithmeticSink& sink, const PlanInputs& in,
                                            const PlanResults& results, std::vector<ScheduleRow>& rows);

// What the schedule is checked against.
struct ScheduleChecks {
    double balanceAtRetirement = 0;
    double savingsAtRetirement = 0;
    double endBalance = 0;
    double largestBalance = 0;  // the largest balance from zero
    // The largest |paid_in + interest - taken_out - change of balance|.
    double largestRowDifference = 0;
    // The totals of the rows' paid_in, interest and taken_out.
    double paidIn = 0;
    double interestEarned = 0;
    double takenOut = 0;
};
ScheduleChecks check_schedule(const std::vector<ScheduleRow>& rows, const PlanResults& results);

}  // namespace planner
