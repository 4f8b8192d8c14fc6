// The year-by-year schedule written out: the aligned text table with the
// footer of its checks, the comma-separated table, and the balance chart.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "planner/schedule.hpp"

namespace planner {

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

}  // namespace planner
