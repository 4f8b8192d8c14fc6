#include "planner/schedule_formats.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <optional>

#include "console/picture.hpp"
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

constexpr std::size_t kColumns = 9;
constexpr std::size_t kPhaseColumn = 1;

std::array<std::string_view, kColumns> column_names() {
    std::array<std::string_view, kColumns> names{};
    std::string_view header = kScheduleCsvHeader;
    for (std::string_view& name : names) {
        const std::size_t comma = header.find(',');
        name = header.substr(0, comma);
        header.remove_prefix(comma == std::string_view::npos ? header.size() : comma + 1);
    }
    return names;
}

std::array<std::string, kColumns> text_cells(const ScheduleRow& row) {
    const auto money = [](const std::optional<double>& x) { return x ? format_money(*x) : std::string(); };
    return {format_year(row.year),    std::string(phase_name(row.phase)), money(row.depositMonthly),
            money(row.incomeYearly),  money(row.paidIn),                  money(row.takenOut),
            money(row.interest),      format_money(row.balance),          format_money(row.balanceToday)};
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
        out += ", Savings at Retirement ";
        out += savings;
        out += '\n';
    }
    out += "balance at the end ";
    out += format_money(checks.endBalance);
    out += '\n';
    const std::string difference = format_money(checks.largestRowDifference);
    if (difference == "0.00") {
        out += "paid_in + interest - taken_out = change of balance in every row\n";
    } else {
        out += "paid_in + interest - taken_out differs from the change of balance by up to ";
        out += difference;
        out += '\n';
    }
}

}  // namespace

std::string format_schedule_text(const std::vector<ScheduleRow>& rows, const ScheduleChecks& checks) {
    const auto names = column_names();
    std::vector<std::array<std::string, kColumns>> cells;
    cells.reserve(rows.size());
    std::array<std::size_t, kColumns> widths{};
    for (std::size_t c = 0; c < kColumns; ++c) widths[c] = names[c].size();
    for (const ScheduleRow& row : rows) {
        cells.push_back(text_cells(row));
        for (std::size_t c = 0; c < kColumns; ++c) widths[c] = std::max(widths[c], cells.back()[c].size());
    }
    std::string out;
    const auto append_line = [&](const auto& line) {
        for (std::size_t c = 0; c < kColumns; ++c) {
            if (c != 0) out += "  ";
            append_padded(out, line[c], widths[c], c == kPhaseColumn);
        }
        out += '\n';
    };
    append_line(names);
    for (const auto& line : cells) append_line(line);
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
    std::size_t yearWidth = 0;
    for (const ScheduleRow& row : rows) {
        largest = std::max(largest, std::fabs(row.balance));
        yearWidth = std::max(yearWidth, format_year(row.year).size());
    }
    // The bar's length is rounded once, from the quotient at extended
    // precision.
    const auto bar_length = [largest](double balance) -> long {
        if (largest == 0) return 0;
        return std::lround(static_cast<long double>(std::fabs(balance)) / largest * kChartWidth);
    };
    long leftWidth = 0;
    for (const ScheduleRow& row : rows)
        if (row.balance < 0) leftWidth = std::max(leftWidth, bar_length(row.balance));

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
            for (long k = 0; k < length; ++k) out += block;
        out += '\n';
    }
    return out;
}

}  // namespace planner
