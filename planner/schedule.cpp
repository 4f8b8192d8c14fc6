#include "planner/schedule.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "console/arithmetic.hpp"
#include "console/number_input.hpp"
#include "console/picture.hpp"
#include "planner/csv.hpp"

namespace planner {

std::string_view phase_name(SchedulePhase phase) {
    switch (phase) {
        case SchedulePhase::Start: return "start";
        case SchedulePhase::Saving: return "saving";
        case SchedulePhase::Retired: return "retired";
    }
    return "";
}

std::string_view figure_name(int index) { return kPlanFigureNames[static_cast<std::size_t>(index)]; }

double& figure_at(PlanInputs& in, int index) { return in.*kPlanFigureFields[static_cast<std::size_t>(index)]; }

namespace {

using Real = long double;

constexpr Real kMonthsPerYear = 12;

// Whole years strictly inside a span of `years`.
double whole_years_inside(double years) { return years > 1 ? std::ceil(years) - 1 : 0; }

// (e^(x t) - 1) / x: the value after t years of a unit stream growing at x.
Real stream_factor(Real x, Real t) { return x == 0 ? t : std::expm1(x * t) / x; }

// The value after t years of a stream that starts at 1 a year, grows at
// `growth` and earns `interest`: e^(interest t) W(growth - interest, t),
// written so that the exponential in W never grows.
Real stream_value(Real growth, Real interest, Real t) {
    if ((growth - interest) * t <= 0) return std::exp(interest * t) * stream_factor(growth - interest, t);
    return std::exp(growth * t) * stream_factor(interest - growth, t);
}

// A rate as the plan holds it: the percentage divided at extended precision
// and stored as a double.
Real rate_fraction(double percent) { return static_cast<double>(static_cast<Real>(percent) / 100); }

struct Model {
    Real i, d, f;
    Real lumpSum;
    Real p0;  // the starting yearly deposit rate
    Real y0;  // the yearly income at the retirement date
    Real t1;
    bool depositRatesEqual;
    bool incomeRatesEqual;

    Real deposit_rate(Real s) const { return p0 * std::exp(d * s); }
    Real income_rate(Real u) const { return y0 * std::exp(f * u); }

    // Saving, s years from now.
    Real deposits_grown(Real s) const {
        if (depositRatesEqual) return s * std::exp((i + d) / 2 * s);
        return stream_value(d, i, s);
    }
    Real saving_balance(Real s) const { return lumpSum * std::exp(i * s) + p0 * deposits_grown(s); }
    Real paid_in(Real a, Real b) const { return p0 * std::exp(d * a) * stream_factor(d, b - a); }

    // Retired, u years after the retirement date, from the balance there.
    Real income_grown(Real u) const {
        if (incomeRatesEqual) return u * std::exp(i * u);
        return stream_value(f, i, u);
    }
    Real retired_balance(Real atRetirement, Real u) const {
        return atRetirement * std::exp(i * u) - y0 * income_grown(u);
    }
    Real taken_out(Real a, Real b) const { return y0 * std::exp(f * a) * stream_factor(f, b - a); }

    Real in_todays_money(Real balance, Real year) const { return balance / std::exp(f * year); }
};

Model model_of(console::Console& console, const PlanInputs& in, const PlanResults& results) {
    Model m{};
    m.i = rate_fraction(in.interestRatePct);
    m.d = rate_fraction(in.depositInflationPct);
    m.f = rate_fraction(in.inflationRatePct);
    m.lumpSum = in.startingLumpSum;
    // Exact: twelve times a double fits the extended significand, and
    // dividing by twelve again gives the Initial Monthly Payment back.
    m.p0 = kMonthsPerYear * static_cast<Real>(results.initialMonthlyPayment);
    m.y0 = results.initialAnnualProvision;
    m.t1 = in.yearsUntilRetirement;
    m.depositRatesEqual = console::doubles_equal(console, in.depositInflationPct, in.interestRatePct);
    m.incomeRatesEqual = console::doubles_equal(console, in.inflationRatePct, in.interestRatePct);
    return m;
}

std::optional<double> stored(Real x) { return static_cast<double>(x); }

bool row_is_finite(const ScheduleRow& row) {
    const auto finite = [](const std::optional<double>& x) { return !x || std::isfinite(*x); };
    return std::isfinite(row.year) && finite(row.depositMonthly) && finite(row.incomeYearly) &&
           finite(row.paidIn) && finite(row.takenOut) && finite(row.interest) && std::isfinite(row.balance) &&
           std::isfinite(row.balanceToday);
}

}  // namespace

double schedule_row_count(const PlanInputs& in) {
    const double end = in.yearsOfRetirement != 0 ? 1 : 0;
    return 1 + whole_years_inside(in.yearsUntilRetirement) + 1 + whole_years_inside(in.yearsOfRetirement) + end;
}

std::optional<std::uint16_t> build_schedule(console::Console& console, const PlanInputs& in,
                                            const PlanResults& results, std::vector<ScheduleRow>& rows) {
    const Model m = model_of(console, in, results);
    const double t1 = in.yearsUntilRetirement;
    const double t2 = in.yearsOfRetirement;
    rows.clear();
    rows.reserve(static_cast<std::size_t>(std::min(schedule_row_count(in), kMaxScheduleRows)));

    ScheduleRow start;
    start.year = 0;
    start.phase = SchedulePhase::Start;
    start.depositMonthly = stored(m.deposit_rate(0) / kMonthsPerYear);
    start.balance = static_cast<double>(m.saving_balance(0));
    start.balanceToday = start.balance;
    rows.push_back(start);

    const auto saving_row = [&](Real from, Real to) {
        ScheduleRow row;
        row.year = static_cast<double>(to);
        row.phase = SchedulePhase::Saving;
        row.depositMonthly = stored(m.deposit_rate(to) / kMonthsPerYear);
        const Real paid = m.paid_in(from, to);
        const Real balance = m.saving_balance(to);
        row.paidIn = stored(paid);
        row.interest = stored(balance - m.saving_balance(from) - paid);
        row.balance = static_cast<double>(balance);
        row.balanceToday = static_cast<double>(m.in_todays_money(balance, to));
        rows.push_back(row);
    };
    Real from = 0;
    for (double k = 1; k < t1; ++k) {
        saving_row(from, k);
        from = k;
    }
    saving_row(from, t1);
    ScheduleRow& retirement = rows.back();
    retirement.incomeYearly = stored(m.income_rate(0));
    const Real atRetirement = m.saving_balance(t1);

    const auto retired_row = [&](Real after, Real until, double year) {
        ScheduleRow row;
        row.year = year;
        row.phase = SchedulePhase::Retired;
        row.incomeYearly = stored(m.income_rate(until));
        const Real taken = m.taken_out(after, until);
        const Real balance = m.retired_balance(atRetirement, until);
        row.takenOut = stored(taken);
        row.interest = stored(balance - m.retired_balance(atRetirement, after) + taken);
        row.balance = static_cast<double>(balance);
        row.balanceToday = static_cast<double>(m.in_todays_money(balance, m.t1 + until));
        rows.push_back(row);
    };
    if (t2 != 0) {
        const double endYear = t1 + t2;
        Real after = 0;
        for (double k = 1; k < t2; ++k) {
            const double year = t1 + k;
            // Far from now a whole year can round onto a date already written.
            if (year == rows.back().year || year == endYear) continue;
            retired_row(after, k, year);
            after = k;
        }
        retired_row(after, t2, endYear);
    }

    for (const ScheduleRow& row : rows)
        if (!row_is_finite(row)) return console::kOverflow;
    return std::nullopt;
}

ScheduleChecks check_schedule(const std::vector<ScheduleRow>& rows, const PlanResults& results) {
    ScheduleChecks checks;
    checks.savingsAtRetirement = results.savingsAtRetirement;
    if (rows.empty()) return checks;
    // The retirement date is the last row with a deposit rate.
    for (const ScheduleRow& row : rows)
        if (row.depositMonthly) checks.balanceAtRetirement = row.balance;
    checks.endBalance = rows.back().balance;
    Real largestDifference = 0;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        checks.largestBalance = std::max(checks.largestBalance, std::fabs(rows[k].balance));
        if (k == 0) continue;
        const ScheduleRow& row = rows[k];
        const Real flow = static_cast<Real>(row.paidIn.value_or(0)) + row.interest.value_or(0) - row.takenOut.value_or(0);
        const Real change = static_cast<Real>(row.balance) - rows[k - 1].balance;
        largestDifference = std::max(largestDifference, std::fabs(flow - change));
    }
    checks.largestRowDifference = static_cast<double>(largestDifference);
    return checks;
}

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
    const auto bar_length = [largest](double balance) -> long {
        if (largest == 0) return 0;
        return std::lround(static_cast<Real>(std::fabs(balance)) / largest * kChartWidth);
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

bool parse_plan_figures(std::string_view figures, PlanInputs& in, std::string& error) {
    constexpr int kFigures = 7;
    PlanInputs parsed{};
    int index = 0;
    for (;;) {
        const std::size_t comma = figures.find(',');
        const std::string_view text = figures.substr(0, comma);
        if (index < kFigures) {
            const console::ParsedNumber number = console::parse_number(text);
            if (number.error != console::NumberError::None) {
                error = "marquentis: the ";
                error += figure_name(index);
                error += " figure \"";
                error += text;
                error += "\" is not a number\n";
                return false;
            }
            figure_at(parsed, index) = number.value;
        }
        ++index;
        if (comma == std::string_view::npos) break;
        figures.remove_prefix(comma + 1);
    }
    if (index != kFigures) {
        error = "marquentis: a plan is seven figures separated by commas: "
                "interest,inflation,deposit_growth,lump_sum,provision,years_until,years_of\n";
        return false;
    }
    in = parsed;
    return true;
}

int run_schedule(std::string_view figures, ScheduleFormat format, bool chart, bool utf8, std::string& out,
                 std::string& err) {
    out.clear();
    PlanInputs in{};
    if (!parse_plan_figures(figures, in, err)) return kExitUsage;
    if (schedule_row_count(in) > kMaxScheduleRows) {
        err = "marquentis: a schedule of more than ";
        err += std::to_string(static_cast<long>(kMaxScheduleRows));
        err += " rows is refused\n";
        return kExitUsage;
    }
    DetachedPlanner planner;
    PlanResults results{};
    std::vector<ScheduleRow> rows;
    std::optional<std::uint16_t> failure;
    if (const auto error = planner.compute(in, results))
        failure = error->number;
    else
        failure = build_schedule(planner.console(), in, results, rows);
    if (failure) {
        err = "marquentis: ";
        err += console::run_error_message(*failure);
        err += '\n';
        return console::kRunErrorStatus;
    }
    if (format == ScheduleFormat::Csv) {
        out = format_schedule_csv(rows);
        return console::kEndStatus;
    }
    out = format_schedule_text(rows, check_schedule(rows, results));
    if (chart) out += format_balance_chart(rows, utf8);
    return console::kEndStatus;
}

}  // namespace planner
