/*
 * Turns the rows of a schedule into three texts: an aligned table with a footer, a comma-separated
 * table and a bar chart of the balance. The text table is made in passes, because its money scale
 * and column widths depend on the whole set of rows: measure, find a scale that fits the line,
 * write the cells, then lay them out. The footer takes the scale the table settled on, so it comes
 * last. The CSV and the chart share nothing with that search; the chart makes its own pass for the
 * extremes before it draws.
 */
#include "planner/schedule_formats.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <optional>

#include "console/run/picture.hpp"
#include "planner/csv.hpp"
#include "planner/text_table.hpp"

namespace planner {

namespace {

// The text table's columns, with the headings in words.
constexpr std::size_t kTextTableColumns = 6;
constexpr std::size_t kYearColumn = 0;
constexpr std::size_t kPhaseColumn = 1;
constexpr std::array<std::string_view, kTextTableColumns> kTextHeadings{
    "Year", "Phase", "Monthly Deposit", "Yearly Income", "Balance", "Balance in Today's Money"};
// The money columns (from the third on), as they are taken from a row.
constexpr std::size_t kMoneyColumns = kTextTableColumns - 2;
// The order here must match the headings from the third on, since money column m is table column m
// + 2 throughout. The deposit and income may be empty; the two balances hold a value in every row.
std::array<std::optional<double>, kMoneyColumns> money_of(const ScheduleRow& row) {
    return {row.depositMonthly, row.incomeYearly, row.balance, row.balanceToday};
}

// The widths start at 0 and are raised by the caller as it measures the rows.
std::vector<TextColumn> text_columns() {
    std::vector<TextColumn> columns;
    for (std::size_t c = 0; c < kTextTableColumns; ++c) columns.push_back({kTextHeadings[c], c == kPhaseColumn, 0});
    return columns;
}

// The totals under the table, and the checks in words.
void append_footer(std::string& out, const ScheduleChecks& checks, const MoneyScale& scale) {
    const std::array<std::pair<std::string_view, double>, 3> totals{{
        {"Paid in", checks.paidIn},
        {"Interest earned", checks.interestEarned},
        {"Taken out", checks.takenOut},
    }};
    // The amounts are written out before any line is added, because right-aligning them needs the
    // widest of the three.
    std::array<std::string, 3> amounts;
    std::size_t amountWidth = 0;
    for (std::size_t k = 0; k < totals.size(); ++k) {
        amounts[k] = scaled_money(totals[k].second, scale);
        amountWidth = std::max(amountWidth, amounts[k].size());
    }
    out += '\n';
    for (std::size_t k = 0; k < totals.size(); ++k) {
        out += totals[k].first;
        // Pads each label to the longest one plus two spaces: "Paid in" has 7 characters against
        // 15, so it gets 15 - 7 + 2 = 10 spaces.
        out.append(std::string_view("Interest earned").size() - totals[k].first.size() + 2, ' ');
        out.append(amountWidth - amounts[k].size(), ' ');
        out += amounts[k];
        out += '\n';
    }

    // The sentences below use format_money rather than the table's scale, so they keep their full
    // figures even under a table in thousands or millions.
    const std::string atRetirement = format_money(checks.balanceAtRetirement);
    const std::string savings = format_money(checks.savingsAtRetirement);
    out += '\n';
    // Compared as printed, so a difference too small to show in the text counts as agreement.
    if (atRetirement == savings)
        out += wrap_words("The balance at retirement, " + atRetirement + ", is the Savings at Retirement.");
    else
        out += wrap_words("The balance at retirement is " + atRetirement + "; the Savings at Retirement are " +
                          savings + ".");
    out += wrap_words("The balance at the end is " + format_money(checks.endBalance) + ".");
    const std::string difference = format_money(checks.largestRowDifference);
    if (difference == "0.00")
        out += wrap_words("In every row, the balance changes by what was paid in and earned, less what was taken out.");
    else
        out += wrap_words("In the rows, what was paid in and earned, less what was taken out, differs from the change "
                          "of balance by up to " + difference + ".");
}

}  // namespace

std::string format_schedule_text(const std::vector<ScheduleRow>& rows, const ScheduleChecks& checks) {
    // The widths of the year and phase columns, and the extremes of each
    // money column: a cell is never wider than the larger or the smaller of
    // its column's values, and overflows its field only if one of them does.
    std::vector<TextColumn> columns = text_columns();
    // An entry stays empty when no row has a value in that column, for example the income of a
    // schedule without retired rows; such a column puts no demand on the scale.
    std::array<std::optional<double>, kMoneyColumns> largest, smallest;
    for (const ScheduleRow& row : rows) {
        columns[kYearColumn].width = std::max(columns[kYearColumn].width, format_year(row.year).size());
        columns[kPhaseColumn].width = std::max(columns[kPhaseColumn].width, phase_name(row.phase).size());
        const auto money = money_of(row);
        for (std::size_t m = 0; m < kMoneyColumns; ++m) {
            if (!money[m]) continue;
            // The first value found starts the extreme. Starting from 0 instead would bring in an
            // amount that may not be in the column.
            largest[m] = largest[m] ? std::max(*largest[m], *money[m]) : *money[m];
            smallest[m] = smallest[m] ? std::min(*smallest[m], *money[m]) : *money[m];
        }
    }
    // Whether the columns fit at their least widths, the money cells at
    // `cellWidths`.
    const auto fits_at = [&](const std::vector<std::size_t>& cellWidths) {
        std::vector<std::size_t> widths;
        for (std::size_t c = 0; c < kTextTableColumns; ++c) {
            // A copy, so that the widths of a scale that is tried and rejected leave no trace in
            // `columns`.
            TextColumn column = columns[c];
            if (c >= 2) column.width = cellWidths[c - 2];
            widths.push_back(least_width(column));
        }
        return line_width(widths) <= kTextColumns;
    };
    const auto extremes_fit = [&](const MoneyScale& scale) {
        std::vector<std::size_t> cellWidths(kMoneyColumns, 0);
        for (std::size_t m = 0; m < kMoneyColumns; ++m) {
            // Both ends are needed because a minus sign takes room: in a column from -1000 to 5
            // the smallest value is the widest cell.
            for (const auto& extreme : {largest[m], smallest[m]}) {
                if (!extreme) continue;
                const std::string cell = scaled_money(*extreme, scale);
                if (overflowed(cell)) return false;
                cellWidths[m] = std::max(cellWidths[m], cell.size());
            }
        }
        return fits_at(cellWidths);
    };
    // Cents when they fit; else whole units, thousands, millions and so on
    // up to the first scale that fits (every amount below one unit at last).
    // The extremes find it; the cells as written confirm it.
    MoneyScale scale;
    while (!extremes_fit(scale)) scale = coarser(scale);
    // Kept outside the loop so that the cells of the accepted scale can go into the table without
    // being formatted again.
    std::vector<std::array<std::string, kMoneyColumns>> moneyCells(rows.size());
    for (;;) {
        // Measured afresh for each scale; widths left from a finer scale would make a coarser one
        // seem too wide.
        std::vector<std::size_t> cellWidths(kMoneyColumns, 0);
        bool overflow = false;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const auto money = money_of(rows[r]);
            for (std::size_t m = 0; m < kMoneyColumns; ++m) {
                moneyCells[r][m] = money[m] ? scaled_money(*money[m], scale) : std::string();
                overflow = overflow || overflowed(moneyCells[r][m]);
                cellWidths[m] = std::max(cellWidths[m], moneyCells[r][m].size());
            }
        }
        if (!overflow && fits_at(cellWidths)) {
            for (std::size_t m = 0; m < kMoneyColumns; ++m) columns[m + 2].width = cellWidths[m];
            break;
        }
        // The scale only gets coarser from where the search by extremes stopped, and all the cells
        // are then written again, so one table never mixes scales.
        scale = coarser(scale);
    }

    std::string out = scale_note(scale);
    std::string headings;
    // The rows below must be written with these same widths, or they would not line up with the
    // headings.
    const std::vector<std::size_t> widths = lay_out(columns, headings);
    out += headings;
    std::vector<std::string> cells(kTextTableColumns);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        cells[kYearColumn] = format_year(rows[r].year);
        cells[kPhaseColumn] = phase_name(rows[r].phase);
        // Moving empties the stored cell, which is fine because each row is written once and
        // nothing reads moneyCells afterwards.
        for (std::size_t m = 0; m < kMoneyColumns; ++m) cells[m + 2] = std::move(moneyCells[r][m]);
        append_row(out, columns, widths, cells);
    }
    append_footer(out, checks, scale);
    return out;
}

std::string format_schedule_csv(const std::vector<ScheduleRow>& rows) {
    std::string out(kScheduleCsvHeader);
    out += '\n';
    // The comma goes out even when the value is empty, so every line has the same number of
    // fields.
    const auto field = [&out](const std::optional<double>& x) {
        out += ',';
        if (x) append_csv_number(out, *x);
    };
    for (const ScheduleRow& row : rows) {
        append_csv_number(out, row.year);
        out += ',';
        out += phase_name(row.phase);
        // The order of these calls is the column order of kScheduleCsvHeader; a change to one
        // needs the same change to the other.
        field(row.depositMonthly);
        field(row.incomeYearly);
        field(row.paidIn);
        field(row.takenOut);
        field(row.interest);
        field(row.balance);
        field(row.balanceToday);
        out += '\n';
    }
    return out;
}

std::string format_balance_chart(const std::vector<ScheduleRow>& rows, bool utf8) {
    const std::string_view block = utf8 ? "\u2588" : "#";
    const std::string_view zeroLine = utf8 ? "\u2502" : "|";
    double largest = 0;
    double largestPositive = 0;
    double largestNegative = 0;
    std::size_t yearWidth = 0;
    for (const ScheduleRow& row : rows) {
        largest = std::max(largest, std::fabs(row.balance));
        if (row.balance > 0) largestPositive = std::max(largestPositive, row.balance);
        // Kept as a magnitude, so that the two sides can be added to give the span.
        if (row.balance < 0) largestNegative = std::max(largestNegative, -row.balance);
        yearWidth = std::max(yearWidth, format_year(row.year).size());
    }
    // Both sides share the chart's width. The bar's length is rounded once,
    // from the quotient at extended precision.
    const long double span = static_cast<long double>(largestPositive) + largestNegative;
    const auto bar_length = [span](double balance) -> long {
        // With no rows, or with every balance zero, there is no scale to divide by; the bars are
        // then empty and only the zero line is drawn.
        if (span == 0) return 0;
        // With balances from -100 to 300 the span is 400: -100 takes 15 columns, and 150 gives
        // 22.5, which lround takes away from zero to 23.
        return std::lround(static_cast<long double>(std::fabs(balance)) / span * kChartWidth);
    };
    const long leftWidth = largestNegative > 0 ? bar_length(-largestNegative) : 0;
    // Two halves that each round up take one column too many: the right
    // gives it back.
    const long rightWidth = kChartWidth - leftWidth;

    std::string out = "\nbalance, the longest bar ";
    out += format_money(largest);
    out += '\n';
    for (const ScheduleRow& row : rows) {
        const std::string year = format_year(row.year);
        out.append(yearWidth - year.size(), ' ');
        out += year;
        out += ' ';
        const long length = bar_length(row.balance);
        const long left = row.balance < 0 ? length : 0;
        // The spaces come first so that a negative bar ends at the zero line. No row's `left`
        // exceeds leftWidth, which is the length for the largest negative balance; otherwise the
        // unsigned count would wrap.
        out.append(static_cast<std::size_t>(leftWidth - left), ' ');
        // Added one at a time because the block character is several bytes in UTF-8, which append
        // with a count and a char cannot repeat.
        for (long k = 0; k < left; ++k) out += block;
        out += zeroLine;
        // A zero balance draws no bar on either side, and a positive one is cut to rightWidth so
        // that the line keeps within the chart.
        if (row.balance > 0)
            for (long k = 0; k < std::min(length, rightWidth); ++k) out += block;
        out += '\n';
    }
    return out;
}

}  // namespace planner
