#include "planner/schedule_formats.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <optional>

#include "console/run/picture.hpp"
#include "planner/csv.hpp"

namespace planner {

std::string format_money(double value) {
    // The widest field a picture may hold: 21 integer positions with their
    // separators, the point and two decimals.
    static const console::NumericPicture kMoney{"", 21, true, true, 2, ""};
    std::string text = console::format_field(kMoney, value);
    text.erase(0, text.find_first_not_of(' '));
    if (text == "-0.00") text.erase(0, 1);
    return text;
}

namespace {

std::string format_year(double year) {
    std::array<char, 64> buffer{};
    auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), year, std::chars_format::fixed, 2);
    if (result.ec != std::errc{})
        result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), year);
    std::string text(buffer.data(), result.ptr);
    if (text == "-0.00") text.erase(0, 1);
    return text;
}

// The text table's columns: the CSV's names of those it shows.
constexpr std::size_t kTextTableColumns = 6;
constexpr std::size_t kYearColumn = 0;
constexpr std::size_t kPhaseColumn = 1;
constexpr std::array<std::string_view, kTextTableColumns> kTextNames{
    "year", "phase", "deposit_monthly", "income_yearly", "balance", "balance_today"};
// The money columns (from the third on), as they are taken from a row.
constexpr std::size_t kMoneyColumns = kTextTableColumns - 2;
std::array<std::optional<double>, kMoneyColumns> money_of(const ScheduleRow& row) {
    return {row.depositMonthly, row.incomeYearly, row.balance, row.balanceToday};
}

// How money is written in the text table: in units of 1000^thousands,
// with two decimals or none.
struct MoneyScale {
    int thousands = 0;
    bool cents = true;
};

std::string scaled_money(double value, const MoneyScale& scale) {
    if (scale.cents) return format_money(value);
    static const console::NumericPicture kWhole{"", 21, true, false, 0, ""};
    const double quotient = value / std::pow(1000.0, scale.thousands);
    std::string text = console::format_field(kWhole, quotient);
    text.erase(0, text.find_first_not_of(' '));
    if (text == "-0") text.erase(0, 1);
    return text;
}

// "1,000" for one thousand, up to a million million; "10^18" beyond.
std::string unit_name(int thousands) {
    if (thousands > 4) return "10^" + std::to_string(3 * thousands);
    std::string name = "1";
    for (int k = 0; k < thousands; ++k) name += ",000";
    return name;
}

std::string scale_note(const MoneyScale& scale) {
    if (scale.cents) return {};
    if (scale.thousands == 0) return "amounts rounded to whole units (--csv has them in full)\n";
    return "amounts in units of " + unit_name(scale.thousands) + ", rounded (--csv has them in full)\n";
}

void append_padded(std::string& out, std::string_view text, std::size_t width, bool left) {
    if (!left) out.append(width - text.size(), ' ');
    out += text;
    if (left) out.append(width - text.size(), ' ');
}

void append_footer(std::string& out, const ScheduleChecks& checks) {
    const std::string atRetirement = format_money(checks.balanceAtRetirement);
    const std::string savings = format_money(checks.savingsAtRetirement);
    out += "\nbalance at retirement ";
    out += atRetirement;
    if (atRetirement == savings) {
        out += " = Savings at Retirement\n";
    } else {
        out += "\nSavings at Retirement ";
        out += savings;
        out += '\n';
    }
    out += "balance at the end ";
    out += format_money(checks.endBalance);
    out += '\n';
    const std::string difference = format_money(checks.largestRowDifference);
    // The span columns are in the CSV table only.
    if (difference == "0.00") {
        out += "paid_in + interest - taken_out = change of balance in every row of --csv\n";
    } else {
        out += "paid_in + interest - taken_out differs from the change of balance\nby up to ";
        out += difference;
        out += " in the rows of --csv\n";
    }
}

}  // namespace

std::string format_schedule_text(const std::vector<ScheduleRow>& rows, const ScheduleChecks& checks) {
    // The widths of the year and phase columns, and the extremes of each
    // money column: a cell is never wider than the larger or the smaller of
    // its column's values.
    std::array<std::size_t, kTextTableColumns> fixedWidths{};
    for (std::size_t c = 0; c < kTextTableColumns; ++c) fixedWidths[c] = kTextNames[c].size();
    std::array<std::optional<double>, kMoneyColumns> largest, smallest;
    for (const ScheduleRow& row : rows) {
        fixedWidths[kYearColumn] = std::max(fixedWidths[kYearColumn], format_year(row.year).size());
        fixedWidths[kPhaseColumn] = std::max(fixedWidths[kPhaseColumn], phase_name(row.phase).size());
        const auto money = money_of(row);
        for (std::size_t m = 0; m < kMoneyColumns; ++m) {
            if (!money[m]) continue;
            largest[m] = largest[m] ? std::max(*largest[m], *money[m]) : *money[m];
            smallest[m] = smallest[m] ? std::min(*smallest[m], *money[m]) : *money[m];
        }
    }
    const auto widths_at = [&](const MoneyScale& scale) {
        std::array<std::size_t, kTextTableColumns> widths = fixedWidths;
        for (std::size_t m = 0; m < kMoneyColumns; ++m) {
            std::size_t& width = widths[m + 2];
            if (largest[m]) width = std::max(width, scaled_money(*largest[m], scale).size());
            if (smallest[m]) width = std::max(width, scaled_money(*smallest[m], scale).size());
        }
        return widths;
    };
    const auto line_width = [](const std::array<std::size_t, kTextTableColumns>& widths) {
        std::size_t total = 2 * (kTextTableColumns - 1);
        for (const std::size_t width : widths) total += width;
        return total;
    };
    // Cents when they fit; else whole units, thousands, millions and so on
    // up to the first scale that fits (every amount below one unit at last).
    // The extremes find it; the cells as written confirm it.
    MoneyScale scale;
    const auto coarser = [&scale] {
        if (scale.cents)
            scale.cents = false;
        else
            ++scale.thousands;
    };
    while (line_width(widths_at(scale)) > kTextColumns) coarser();
    std::vector<std::array<std::string, kMoneyColumns>> moneyCells(rows.size());
    std::array<std::size_t, kTextTableColumns> widths{};
    for (;;) {
        widths = fixedWidths;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const auto money = money_of(rows[r]);
            for (std::size_t m = 0; m < kMoneyColumns; ++m) {
                moneyCells[r][m] = money[m] ? scaled_money(*money[m], scale) : std::string();
                widths[m + 2] = std::max(widths[m + 2], moneyCells[r][m].size());
            }
        }
        if (line_width(widths) <= kTextColumns) break;
        coarser();
    }

    std::string out = scale_note(scale);
    const auto append_line = [&](const auto& line) {
        for (std::size_t c = 0; c < kTextTableColumns; ++c) {
            if (c != 0) out += "  ";
            append_padded(out, line[c], widths[c], c == kPhaseColumn);
        }
        out += '\n';
    };
    append_line(kTextNames);
    std::array<std::string, kTextTableColumns> cells;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        cells[kYearColumn] = format_year(rows[r].year);
        cells[kPhaseColumn] = phase_name(rows[r].phase);
        for (std::size_t m = 0; m < kMoneyColumns; ++m) cells[m + 2] = std::move(moneyCells[r][m]);
        append_line(cells);
    }
    append_footer(out, checks);
    return out;
}

std::string format_schedule_csv(const std::vector<ScheduleRow>& rows) {
    std::string out(kScheduleCsvHeader);
    out += '\n';
    const auto field = [&out](const std::optional<double>& x) {
        out += ',';
        if (x) append_csv_number(out, *x);
    };
    for (const ScheduleRow& row : rows) {
        append_csv_number(out, row.year);
        out += ',';
        out += phase_name(row.phase);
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
        if (row.balance < 0) largestNegative = std::max(largestNegative, -row.balance);
        yearWidth = std::max(yearWidth, format_year(row.year).size());
    }
    // Both sides share the chart's width. The bar's length is rounded once,
    // from the quotient at extended precision.
    const long double span = static_cast<long double>(largestPositive) + largestNegative;
    const auto bar_length = [span](double balance) -> long {
        if (span == 0) return 0;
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
        append_padded(out, format_year(row.year), yearWidth, false);
        out += ' ';
        const long length = bar_length(row.balance);
        const long left = row.balance < 0 ? length : 0;
        out.append(static_cast<std::size_t>(leftWidth - left), ' ');
        for (long k = 0; k < left; ++k) out += block;
        out += zeroLine;
        if (row.balance > 0)
            for (long k = 0; k < std::min(length, rightWidth); ++k) out += block;
        out += '\n';
    }
    return out;
}

}  // namespace planner
