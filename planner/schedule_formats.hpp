// The year-by-year schedule written out: the aligned text table with the
// footer of its checks, the comma-separated table, and the balance chart.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "planner/schedule.hpp"
#include "planner/text_table.hpp"

namespace planner {

// format_money and kTextColumns are in text_table.hpp.

// The table, aligned, with its headings in words, the totals of what was
// paid in, earned in interest and taken out, and the checks in words; every
// line ends with LF and fits in kTextColumns. It shows where the plan stands
// at each row: the year (at most two decimals, no trailing zeros), the
// phase, the deposit and income rates in force, the balance and the balance
// in today's money; what went in, came out and was earned in each span is
// in the CSV table. Money has two decimals when the table fits so; else it
// is rounded to whole units, or to thousands, millions and so on, whichever
// is the first to fit, and a line above the headings says which.
std::string format_schedule_text(const std::vector<ScheduleRow>& rows, const ScheduleChecks& checks);
// The comma-separated table with its header line; shortest round-trip
// numbers, empty fields where a column does not apply.
inline constexpr std::string_view kScheduleCsvHeader =
    "year,phase,deposit_monthly,income_yearly,paid_in,taken_out,interest,balance,balance_today";
std::string format_schedule_csv(const std::vector<ScheduleRow>& rows);

// One bar per row for the balance, from a zero line, positive balances to
// its right and negative ones to its left, on one scale: the largest
// positive and the largest negative balance together take 60 columns (the
// longest bar alone when none is negative). Block characters when `utf8`,
// "#" else.
inline constexpr int kChartWidth = 60;
std::string format_balance_chart(const std::vector<ScheduleRow>& rows, bool utf8);

}  // namespace planner
