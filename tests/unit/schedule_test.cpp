// The year-by-year schedule: the two worked plans row by row against the
// model's closed forms worked out here, the text, CSV and chart layouts, the
// refusals, and generated plans held to the plan's own results.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cmath>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "console/arithmetic.hpp"
#include "fakes.hpp"
#include "planner/plan.hpp"
#include "planner/modes.hpp"
#include "planner/schedule.hpp"
#include "planner/schedule_formats.hpp"

namespace {

using planner::PlanInputs;
using planner::PlanResults;
using planner::ScheduleFormat;
using planner::ScheduleRow;
using Real = long double;

// The members follow the order of the nine CSV columns. An empty optional stands for an empty
// field, which is different from an amount of 0. Both balances are present in every row.
struct ExpectedRow {
    Real year;
    std::string phase;
    std::optional<Real> depositMonthly;
    std::optional<Real> incomeYearly;
    std::optional<Real> paidIn;
    std::optional<Real> takenOut;
    std::optional<Real> interest;
    Real balance;
    Real balanceToday;
};

// Interest 10 %, inflation 5 %, deposits growing 5 %, 100 a year, one year
// of saving and one of retirement. The interest of each span is the
// integral of i B, written out from B's closed form.
std::vector<ExpectedRow> general_branches_example() {
    // Rates are fractions here and percentages in the figures string, so 10 becomes 0.10. They are
    // used as continuous rates: one year of growth is a factor of exp(rate).
    const Real i = 0.10L, d = 0.05L, f = 0.05L, a = 100;
    const Real y0 = a * std::exp(f);                               // income at the retirement date
    // With y0 = 105.13, this gives 105.13 * (1 - e^-0.05) / 0.05 = 102.54, the Savings at
    // Retirement that worked_cases expects in the text. Dividing by i - f is possible only while
    // the two rates differ.
    const Real s = y0 * (1 - std::exp((f - i) * 1)) / (i - f);     // capital needed
    // This is a yearly rate of about 95.12, so the rows divide it by 12 for the monthly deposit of
    // about 7.93.
    const Real p0 = s * (i - d) / (std::exp(i) - std::exp(d));     // starting deposit rate
    // While saving, B(t) = p0 (e^(it) - e^(dt)) / (i - d), and this is i times its integral over
    // the year. It comes to about 5.00, which with the 97.54 paid in makes up the 102.54 saved.
    const Real savingInterest = p0 / (i - d) * ((std::exp(i) - 1) - i * (std::exp(d) - 1) / d);
    // The balance in retirement is s e^(iu) - y0 (e^(iu) - e^(fu)) / (i - f): the capital growing
    // on its own, less the income taken and the interest lost on it. The two terms are that
    // balance integrated and multiplied by i.
    const Real retiredInterest = s * (std::exp(i) - 1) - y0 / (i - f) * ((std::exp(i) - 1) - i * (std::exp(f) - 1) / f);
    // Deposit and income are rates at the row's date, while paid in, taken out and interest cover
    // the time since the previous row. The retirement row therefore shows the last deposit rate
    // and the first income together, but nothing taken out yet.
    return {
        {0, "start", p0 / 12, {}, {}, {}, {}, 0, 0},
        {1, "saving", p0 * std::exp(d) / 12, y0, p0 * (std::exp(d) - 1) / d, {}, savingInterest, s, s / std::exp(f)},
        {2, "retired", {}, y0 * std::exp(f), {}, y0 * (std::exp(f) - 1) / f, retiredInterest, 0, 0},
    };
}

// Interest, inflation and deposit growth all 5 %, 100 a year, two years of
// saving and three of retirement: B(s) = P0 s e^(i s) while saving and
// e^(i u) (S - Y0 u) when retired, with S = 3 Y0 and P0 = S e^(-2 i) / 2.
std::vector<ExpectedRow> equal_rates_example() {
    const Real i = 0.05L, a = 100, t1 = 2;
    const Real y0 = a * std::exp(i * t1);
    // With all rates equal, growth and interest cancel, so each year of retirement needs exactly
    // one y0. Here y0 = 100 e^0.1 = 110.52, and three of them make 331.55.
    const Real s = y0 * 3;
    // The numbers come out round: 331.55 * e^-0.1 / 2 = 150 a year, or 12.50 a month at the start.
    const Real p0 = s * std::exp(-i * t1) / t1;
    const auto saving_balance = [&](Real t) { return p0 * t * std::exp(i * t); };
    // Differentiating this gives i p0 t e^(it), which is i times the saving balance. The two terms
    // without t cancel.
    const auto saving_interest_antiderivative = [&](Real t) { return p0 * (t - 1 / i) * std::exp(i * t); };
    const auto retired_balance = [&](Real u) { return std::exp(i * u) * (s - y0 * u); };
    // The derivative is i times the retired balance, because the -y0 e^(iu) from the first term
    // cancels the derivative of the second. The interest of one year is then a difference between
    // two values of this function.
    const auto retired_interest_antiderivative = [&](Real u) {
        return std::exp(i * u) * (s - y0 * u) + y0 * std::exp(i * u) / i;
    };
    std::vector<ExpectedRow> rows{{0, "start", p0 / 12, {}, {}, {}, {}, 0, 0}};
    for (Real t = 1; t <= t1; ++t) {
        // Each row covers the span from t - 1 to t. Inflation equals the interest rate here, so
        // dividing by e^(it) leaves p0 t, which is 150 after one year and 300 after two.
        rows.push_back({t, "saving", p0 * std::exp(i * t) / 12, {}, p0 * (std::exp(i * t) - std::exp(i * (t - 1))) / i,
                        {}, saving_interest_antiderivative(t) - saving_interest_antiderivative(t - 1),
                        saving_balance(t), saving_balance(t) / std::exp(i * t)});
    }
    // This has to stand between the two loops: only now is the last row the one at the retirement
    // date, which shows the first income beside the last deposit.
    rows.back().incomeYearly = y0;
    for (Real u = 1; u <= 3; ++u) {
        rows.push_back({t1 + u, "retired", {}, y0 * std::exp(i * u), {},
                        y0 * (std::exp(i * u) - std::exp(i * (u - 1))) / i,
                        retired_interest_antiderivative(u) - retired_interest_antiderivative(u - 1), retired_balance(u),
                        retired_balance(u) / std::exp(i * (t1 + u))});
    }
    return rows;
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream stream(text);
    while (std::getline(stream, part, separator)) parts.push_back(part);
    // getline reports no part after a final separator, so "a,b," would give two parts. Adding the
    // empty one keeps the field count right when the last field is empty.
    if (!text.empty() && text.back() == separator) parts.emplace_back();
    return parts;
}

// A line end at the very end of the text adds no empty line, unlike a final separator in split, so
// the number of lines equals the number of line ends in such a text.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// Runs of blanks count as one break, so the result does not depend on column widths. Empty table
// cells vanish, which moves the words after them to lower positions.
std::vector<std::string> words_of(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream stream(line);
    for (std::string word; stream >> word;) words.push_back(word);
    return words;
}

double read_double(const std::string& text) {
    // Text that does not read as a number leaves the NaN in place. NaN fails both EXPECT_NEAR and
    // an equality test, so a bad field cannot pass for a value.
    double value = NAN;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// Two decimals as the schedule writes them, for figures below a thousand.
std::string cents(Real value) {
    char buffer[64];
    // std::round takes halves away from zero, and to_chars then only has to write a value already
    // rounded to cents.
    double rounded = std::round(static_cast<double>(value) * 100) / 100;
    // A small negative value rounds to -0, which compares equal to 0. Assigning 0 removes the
    // sign, so -0.001 gives "0.00" and not "-0.00".
    if (rounded == 0) rounded = 0;
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, rounded, std::chars_format::fixed, 2);
    return std::string(buffer, result.ptr);
}

class Schedule : public ::testing::Test {
protected:
    void SetUp() override {
        console::establish_arithmetic();
        // With the trap set, an error in compute_plan arrives as a RunError that the
        // generated-plan tests can catch and skip. Without it the run would end instead.
        fc.console.run.errorTrap = true;
    }

    // The output is returned, while the exit status and error text are left in the members. Each
    // call overwrites both, so they must be checked before the next run.
    std::string run(std::string_view figures, ScheduleFormat format, bool chart = false, bool utf8 = false) {
        std::string out, err;
        status = planner::run_schedule(figures, format, chart, utf8, out, err);
        error = err;
        return out;
    }

    fakes::FakeConsole fc;
    int status = -1;
    std::string error;
};

struct WorkedCase {
    const char* note;
    const char* figures;
    std::vector<ExpectedRow> rows;
    // This is the amount as the footer sentence writes it, so it is compared as text and not as a
    // number.
    const char* savingsAtRetirement;
};

std::vector<WorkedCase> worked_cases() {
    return {
        {"general branches", "10,5,5,0,100,1,1", general_branches_example(), "102.54"},
        {"both equal-rates branches", "5,5,5,0,100,2,3", equal_rates_example(), "331.55"},
    };
}

TEST_F(Schedule, WorkedPlansAsCsvFollowTheClosedFormsRowByRow) {
    for (const WorkedCase& c : worked_cases()) {
        const std::vector<std::string> lines = lines_of(run(c.figures, ScheduleFormat::Csv));
        EXPECT_EQ(status, 0) << c.note;
        // One line more than the rows, for the header. ASSERT stops the test here, so that the
        // loop below cannot index past the end.
        ASSERT_EQ(lines.size(), c.rows.size() + 1) << c.note;
        EXPECT_EQ(lines[0], planner::kScheduleCsvHeader) << c.note;
        // The tolerance is 1e-12 of the largest balance, about 3.3e-10 for the 331.55 plan. A
        // closing balance of 0 is thus judged against the size of the plan and not against itself.
        Real largest = 0;
        for (const ExpectedRow& row : c.rows) largest = std::max(largest, std::fabs(row.balance));
        for (std::size_t k = 0; k < c.rows.size(); ++k) {
            const ExpectedRow& want = c.rows[k];
            const std::vector<std::string> fields = split(lines[k + 1], ',');
            ASSERT_EQ(fields.size(), 9u) << c.note << " row " << k;
            const auto expect_field = [&](std::size_t column, std::optional<Real> value) {
                // A missing value must be an empty field. Writing 0 there would be wrong even
                // though the number fits.
                if (!value) {
                    EXPECT_EQ(fields[column], "") << c.note << " row " << k << " column " << column;
                    return;
                }
                EXPECT_NEAR(read_double(fields[column]), static_cast<double>(*value), 1e-12 * static_cast<double>(largest))
                    << c.note << " row " << k << " column " << column;
            };
            expect_field(0, want.year);
            EXPECT_EQ(fields[1], want.phase) << c.note << " row " << k;
            expect_field(2, want.depositMonthly);
            expect_field(3, want.incomeYearly);
            expect_field(4, want.paidIn);
            expect_field(5, want.takenOut);
            expect_field(6, want.interest);
            expect_field(7, want.balance);
            expect_field(8, want.balanceToday);
        }
    }
}

// Years as the text table writes them: at most two decimals, no trailing
// zeros.
std::string year_text(Real year) {
    std::string text = cents(year);
    // Only zeros after the point can go, because the search stops at the point: "1.50" becomes
    // "1.5", and "10.00" becomes "10." and then "10", with the zero of the ten kept.
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
    return text;
}

TEST_F(Schedule, WorkedPlansAsTextShowTheSameFiguresToTheCentAndTheChecks) {
    for (const WorkedCase& c : worked_cases()) {
        const std::string text = run(c.figures, ScheduleFormat::Text);
        EXPECT_EQ(status, 0) << c.note;
        const std::vector<std::string> lines = lines_of(text);
        ASSERT_GE(lines.size(), c.rows.size() + 1) << c.note;
        EXPECT_EQ(lines[0], "Year  Phase    Monthly Deposit  Yearly Income  Balance  Balance in Today's Money")
            << c.note;
        Real paidIn = 0, interest = 0, takenOut = 0;
        for (std::size_t k = 0; k < c.rows.size(); ++k) {
            const ExpectedRow& want = c.rows[k];
            std::vector<std::string> expected{year_text(want.year), want.phase};
            // Only values that exist are added, because words_of shows no trace of an empty cell.
            // A retired row thus has five words and the retirement row six.
            for (const auto& value : {want.depositMonthly, want.incomeYearly})
                if (value) expected.push_back(cents(*value));
            expected.push_back(cents(want.balance));
            expected.push_back(cents(want.balanceToday));
            EXPECT_EQ(words_of(lines[k + 1]), expected) << c.note << " row " << k;
            // Right-aligned columns end where the header's last column ends.
            EXPECT_EQ(lines[k + 1].size(), lines[0].size()) << c.note << " row " << k;
            paidIn += want.paidIn.value_or(0);
            interest += want.interest.value_or(0);
            takenOut += want.takenOut.value_or(0);
        }
        // The totals line up on the right, after the longest label.
        const std::size_t width = std::max({cents(paidIn).size(), cents(interest).size(), cents(takenOut).size()});
        const auto total = [width](const char* label, Real value) {
            const std::string amount = cents(value);
            // The longest label, "Interest earned", has 15 characters, and two blanks after it
            // make the 17.
            return std::string(label) + std::string(17 - std::strlen(label) + width - amount.size(), ' ') + amount +
                   "\n";
        };
        const std::string totals =
            "\n" + total("Paid in", paidIn) + total("Interest earned", interest) + total("Taken out", takenOut);
        const std::string footer = "\nThe balance at retirement, " + std::string(c.savingsAtRetirement) +
                                   ", is the Savings at Retirement.\n"
                                   "The balance at the end is 0.00.\n"
                                   "In every row, the balance changes by what was paid in and earned, less what was\n"
                                   "taken out.\n";
        // Heading line plus rows, so lines[table - 1] is the last row of the table.
        const std::size_t table = c.rows.size() + 1;
        // The search includes the line ends on both sides of the last row, and the + 2 skips them
        // both. What is left starts at the blank line before the totals and must match to the last
        // character.
        EXPECT_EQ(text.substr(text.find('\n' + lines[table - 1] + '\n') + lines[table - 1].size() + 2),
                  totals + footer)
            << c.note << "\n" << text;
    }
}

TEST_F(Schedule, LargeFiguresAreGroupedByThousands) {
    const std::string text = run("8,3,3,0,40000,25,20", ScheduleFormat::Text);
    EXPECT_EQ(status, 0);
    EXPECT_NE(text.find("\nThe balance at retirement, 1,070,559.39, is the Savings at Retirement.\n"), std::string::npos)
        << text;
    // Wider amounts push the headings onto two lines here, so row k stands at index k + 2, and
    // index 27 is year 25, the retirement date.
    const std::vector<std::string> lines = lines_of(text);
    ASSERT_GT(lines.size(), 27u);
    EXPECT_EQ(lines[0], "                Monthly      Yearly                   Balance in");
    EXPECT_EQ(lines[1], "Year  Phase     Deposit      Income       Balance  Today's Money");
    EXPECT_EQ(words_of(lines[27]),
              (std::vector<std::string>{"25", "saving", "1,791.18", "84,680.00", "1,070,559.39", "505,696.45"}));
    EXPECT_EQ(lines.size(), 2 + 46 + 1 + 3 + 1 + 4u)
        << "two heading lines, rows 0 to 45, a blank line, three totals, a blank line and the checks";
}

struct MoneyCase {
    double value;
    const char* text;
};

TEST(ScheduleMoney, IsWrittenAsTheResultsAre) {
    // The double for 2.675 lies just below it and would print as 2.67 directly, yet 2.68 is
    // expected. 999.995 gains a digit by rounding, so the commas have to be placed after rounding.
    // Small negative values must lose their sign.
    const std::vector<MoneyCase> cases = {
        {0, "0.00"},        {-0.004, "0.00"},  {-1e-14, "0.00"},          {2.675, "2.68"},
        {999.995, "1,000.00"}, {-1234.5, "-1,234.50"}, {1070559.3868330158, "1,070,559.39"},
    };
    for (const MoneyCase& c : cases) EXPECT_EQ(planner::format_money(c.value), c.text) << c.value;
}

std::size_t count_of(const std::string& text, const std::string& piece) {
    std::size_t n = 0;
    // The search goes on behind each match, so matches do not overlap. The piece must not be
    // empty, or the position would never advance.
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
    return n;
}

TEST_F(Schedule, ChartHasOneBarPerRowTheLongestSixtyColumns) {
    std::vector<ScheduleRow> rows(4);
    // The largest balance, 1000, gets all 60 columns and the others their share: 250 / 1000 * 60 =
    // 15. A balance of 0 has the zero line but no bar.
    const double balances[] = {0, 250, 1000, 499};
    for (int k = 0; k < 4; ++k) {
        rows[k].year = k;
        rows[k].balance = balances[k];
    }
    const std::vector<std::string> ascii = lines_of(planner::format_balance_chart(rows, false));
    // Two lines come before the bars, the second of them the caption, so the bar of row k is at
    // index k + 2.
    ASSERT_EQ(ascii.size(), 6u);
    EXPECT_EQ(ascii[1], "balance, the longest bar 1,000.00");
    EXPECT_EQ(ascii[2], "0 |");
    EXPECT_EQ(ascii[3], "1 |" + std::string(15, '#'));
    EXPECT_EQ(ascii[4], "2 |" + std::string(60, '#'));
    EXPECT_EQ(ascii[5], "3 |" + std::string(30, '#')) << "499 of 1000 is 29.94 columns";

    const std::string utf8 = planner::format_balance_chart(rows, true);
    // The three bars have 15 + 60 + 30 = 105 blocks together, and each of the four rows has one
    // zero line.
    EXPECT_EQ(count_of(utf8, "\u2588"), 105u);
    EXPECT_EQ(count_of(utf8, "\u2502"), 4u);
    EXPECT_EQ(utf8.find('#'), std::string::npos);
}

TEST_F(Schedule, ChartDrawsNegativeBalancesLeftOfTheZeroLine) {
    std::vector<ScheduleRow> rows(3);
    // The range from -500 to 1000 is 1500 wide, so the left side gets 500 / 1500 * 60 = 20 columns
    // and the right side 40.
    const double balances[] = {-500, 1000, -250};
    for (int k = 0; k < 3; ++k) {
        rows[k].year = 10 * k;
        rows[k].balance = balances[k];
    }
    const std::vector<std::string> lines = lines_of(planner::format_balance_chart(rows, false));
    ASSERT_EQ(lines.size(), 5u);
    // 500 to the left and 1000 to the right share the 60 columns.
    EXPECT_EQ(lines[2], " 0 " + std::string(20, '#') + "|");
    EXPECT_EQ(lines[3], "10 " + std::string(20, ' ') + "|" + std::string(40, '#'));
    // A bar for a negative balance ends at the zero line: 250 takes 10 of the 20 left columns, and
    // blanks fill the other 10 in front of it.
    EXPECT_EQ(lines[4], "20 " + std::string(10, ' ') + std::string(10, '#') + "|");
}

TEST_F(Schedule, ChartSidesThatBothRoundUpStillTakeSixtyColumns) {
    // 1 and 119 of 120 are 0.5 and 59.5 columns.
    std::vector<ScheduleRow> rows(2);
    rows[0].balance = -1;
    rows[1].year = 1;
    rows[1].balance = 119;
    const std::vector<std::string> lines = lines_of(planner::format_balance_chart(rows, false));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2], "0 #|");
    // Rounding each side by itself would give 1 + 60 = 61 columns. The expected 1 and 59 keep the
    // short negative bar visible and take the column from the longer side.
    EXPECT_EQ(lines[3], "1  |" + std::string(59, '#'));
}

TEST_F(Schedule, ChartFollowsTheTableOfARealPlan) {
    // A lump sum owed at the start: the balance is negative for two years.
    const std::string text = run("-5,2,3,-1000,100,5,5", ScheduleFormat::Text, true, false);
    EXPECT_EQ(status, 0);
    const std::vector<std::string> lines = lines_of(text);
    // The caption is searched for because the table and its footer come first. From there, chart[y
    // + 1] is the bar of year y.
    const auto chart = std::find(lines.begin(), lines.end(), "balance, the longest bar 1,000.00");
    ASSERT_NE(chart, lines.end()) << text;
    ASSERT_EQ(lines.end() - chart, 12) << "a bar for each of the 11 rows";
    // -1,000.00 and the largest balance, 661.63 at the retirement date, share
    // the 60 columns: 36.11 of them to the left.
    EXPECT_EQ(chart[1], " 0 " + std::string(36, '#') + "|");
    EXPECT_EQ(chart[6], " 5 " + std::string(36, ' ') + "|" + std::string(24, '#'));
    // The zero line must stand in one column throughout: two for the year, one blank and 36 for
    // the left side put it at position 39.
    for (auto line = chart + 1; line != lines.end(); ++line) EXPECT_EQ(line->find('|'), 39u) << *line;
    EXPECT_EQ(chart[11], "10" + std::string(37, ' ') + "|") << "nothing left at the end";

    EXPECT_EQ(run("-5,2,3,-1000,100,5,5", ScheduleFormat::Text, false, false).find('|'), std::string::npos);
    // CSV output ignores both the chart and the UTF-8 request, so what a program reads holds only
    // the rows.
    EXPECT_EQ(run("-5,2,3,-1000,100,5,5", ScheduleFormat::Csv, true, true).find("\u2502"), std::string::npos)
        << "no chart under CSV";
}

// Columns on the terminal: a block character is one.
std::size_t columns_of(const std::string& line) {
    std::size_t columns = 0;
    // In UTF-8, the bytes after the first of a character have the form 10xxxxxx, which the mask
    // turns into 0x80. Skipping them counts the three bytes of a block character as one column.
    for (const char byte : line) columns += (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
    return columns;
}

// The text table, its footer and the chart fit on the 80-column terminal,
// for plans of many years and amounts of any size.
TEST_F(Schedule, TextAndChartFitInEightyColumns) {
    struct Case {
        const char* figures;
        const char* note;  // the line above the header; empty: cents
    };
    const std::vector<Case> cases = {
        {"10,5,5,0,100,1,1", ""},
        {"8,3,3,0,40000,25,20", ""},
        {"8,3,3,0,40000,60,40", ""},
        {"4,2,2,0,40000,1.5,99", ""},
        {"-5,2,3,-1000,100,5,5", ""},
        {"0.001,0,0,0,100,1,999", ""},
        {"8,3,3,0,4e9,25,20", "amounts rounded to whole units (--csv has them in full)"},
        {"8,3,3,0,4e12,60,40", "amounts in units of 1,000, rounded (--csv has them in full)"},
        {"8,3,3,-4e14,4e12,60,40", "amounts in units of 1,000,000, rounded (--csv has them in full)"},
        {"8,3,3,0,4e30,60,40", "amounts in units of 10^21, rounded (--csv has them in full)"},
        {"1,1,1,1e300,1e300,1,1", "amounts in units of 10^288, rounded (--csv has them in full)"},
    };
    for (const Case& c : cases) {
        // Both chart styles are tried, because a bar of block characters has about three times as
        // many bytes as columns, and the limit is on columns.
        for (const bool utf8 : {false, true}) {
            const std::string text = run(c.figures, ScheduleFormat::Text, true, utf8);
            ASSERT_EQ(status, 0) << c.figures << ": " << error;
            const std::vector<std::string> lines = lines_of(text);
            for (const std::string& line : lines) EXPECT_LE(columns_of(line), 80u) << c.figures << ":\n" << line;
            // Any expected note has to be the very first line of the output. Cases without one
            // only have their widths and headings checked.
            const std::size_t header = *c.note == '\0' ? 0 : 1;
            if (header == 1) {
                EXPECT_EQ(lines[0], c.note) << c.figures;
            }
            // The headings are found by their words, since the blanks between them vary with the
            // column widths.
            const auto headings = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
                const std::vector<std::string> words = words_of(line);
                return words.size() > 2 && words[0] == "Year" && words[1] == "Phase";
            });
            EXPECT_NE(headings, lines.end()) << c.figures << ":\n" << text;
        }
    }
}

// Money keeps its cents while the table fits with them and every amount
// fits its field, then loses them, then goes to thousands, millions and on,
// the first that fits; each amount rounded once.
TEST_F(Schedule, MoneyIsScaledOnlyAsFarAsTheWidthNeeds) {
    // A minus sign takes one of the 16 places: -999999999999999 keeps its cents, while
    // -1234567890123456 has to go to thousands. With four wide columns, 1234567890.12 needs 16
    // characters where 15 are available, so it loses its cents.
    struct Case {
        const char* note;     // the line above the headings; empty: cents
        double amount;        // the balance; with `everywhere` every money column's
        bool everywhere;
        const char* cell;     // the amount as written
        const char* deposit;  // 1.00 in the same scale, when not `everywhere`
    };
    // Beside the other columns at the widths of their headings' words, the
    // balance has 41 columns; the fields hold 16 digits before the point.
    const std::vector<Case> cases = {
        {"", 1234567890123456.0, false, "1,234,567,890,123,456.00", "1.00"},
        {"", -999999999999999.0, false, "-999,999,999,999,999.00", "1.00"},
        {"amounts in units of 1,000, rounded (--csv has them in full)", -1234567890123456.0, false,
         "-1,234,567,890,123", "0"},
        {"amounts in units of 1,000, rounded (--csv has them in full)", 1e16, false, "10,000,000,000,000", "0"},
        {"amounts in units of 1,000,000, rounded (--csv has them in full)", 123456789012345678901.0, false,
         "123,456,789,012,346", "0"},
        {"", -0.4, false, "-0.40", "1.00"},
        // Four wide columns, 15 each: the width alone decides.
        {"", 123456789.01, true, "123,456,789.01", ""},
        {"amounts rounded to whole units (--csv has them in full)", 1234567890.12, true, "1,234,567,890", ""},
        {"amounts in units of 1,000,000, rounded (--csv has them in full)", 1234567890123456.0, true,
         "1,234,567,890", ""},
    };
    for (const Case& c : cases) {
        std::vector<ScheduleRow> rows(2);
        // The small deposit shows that one scale applies to the whole table: when a large balance
        // forces thousands, the deposit of 1 is written as "0".
        rows[0].depositMonthly = c.everywhere ? c.amount : 1;
        rows[1].year = 1;
        rows[1].balance = c.amount;
        rows[1].incomeYearly = c.everywhere ? c.amount : 0.4;
        if (c.everywhere) rows[1].balanceToday = c.amount;
        // Empty checks are enough here, since only the note, the headings and the two rows are
        // examined.
        const std::vector<std::string> lines = lines_of(planner::format_schedule_text(rows, {}));
        const auto headings = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("Year  Phase") != std::string::npos;
        });
        ASSERT_NE(headings, lines.end()) << c.amount;
        const std::size_t at = static_cast<std::size_t>(headings - lines.begin());
        const bool scaled = *c.note != '\0';
        if (scaled) {
            EXPECT_EQ(lines[0], c.note) << c.amount;
        } else {
            // Searching backwards from position 0 can match only at the start of the line, so this
            // asks whether the line begins with "amounts".
            EXPECT_NE(lines[0].rfind("amounts", 0), 0u) << c.amount << ": no note at cents";
        }
        ASSERT_GT(lines.size(), at + 2);
        const std::vector<std::string> row = words_of(lines[at + 2]);
        ASSERT_GE(row.size(), 4u) << lines[at + 2];
        // The last two words of a row are the balance and the balance in today's money. Counting
        // from the end works whichever of the earlier cells are empty.
        EXPECT_EQ(row[row.size() - 2], c.cell) << c.amount;
        if (c.everywhere) {
            EXPECT_EQ(row[row.size() - 1], c.cell) << c.amount;
            // Row 0 follows the headings directly. Its words are year, phase and deposit, which
            // puts the deposit at index 2.
            EXPECT_EQ(words_of(lines[at + 1])[2], c.cell) << c.amount;
        } else {
            EXPECT_EQ(words_of(lines[at + 1])[2], c.deposit) << c.amount;
        }
        for (const std::string& line : lines) EXPECT_LE(line.size(), 80u) << c.amount << ":\n" << line;
    }
}

struct RowsCase {
    const char* note;
    const char* figures;
    std::vector<double> years;
};

TEST_F(Schedule, RowsAreNowWholeYearsRetirementWholeYearsAndTheEnd) {
    // Years of retirement count from the retirement date and not from whole calendar steps: 1.5
    // and 2.25 give 1.5 + 1 = 2.5, then 3.5, then the end at 3.75. A date that falls on a whole
    // year appears once.
    const std::vector<RowsCase> cases = {
        {"whole years: no date twice", "8,3,3,0,40000,2,2", {0, 1, 2, 3, 4}},
        {"fractional years", "8,3,3,0,40000,1.5,2.25", {0, 1, 1.5, 2.5, 3.5, 3.75}},
        {"less than a year each", "8,3,3,0,40000,0.5,0.25", {0, 0.5, 0.75}},
        {"no retirement: the retirement date ends it", "8,3,3,0,40000,2,0", {0, 1, 2}},
    };
    for (const RowsCase& c : cases) {
        const std::vector<std::string> lines = lines_of(run(c.figures, ScheduleFormat::Csv));
        EXPECT_EQ(status, 0) << c.note;
        std::vector<double> years;
        for (std::size_t k = 1; k < lines.size(); ++k) years.push_back(read_double(split(lines[k], ',')[0]));
        // The comparison is exact. Every expected date is a multiple of a quarter, which a double
        // holds without rounding.
        EXPECT_EQ(years, c.years) << c.note;
    }
}

struct RefusalCase {
    const char* note;
    const char* figures;
    int status;
    const char* message;
};

TEST_F(Schedule, FiguresReadAsOnTheFormOrAreRefusedWithAMessage) {
    // Status 2 goes with figures that do not read, a wrong number of figures or too many rows.
    // Status 1 goes with a plan that cannot be computed and with negative years, which are
    // reported ahead of the row limit.
    const std::vector<RefusalCase> cases = {
        {"a RunError of the plan", "8,3,3,0,40000,0,20", 1, "marquentis: Division by zero\n"},
        {"an overflowing plan", "8,3,3,0,40000,9000,20", 1, "marquentis: Overflow\n"},
        {"a figure that does not read", "8,3,3x,0,40000,25,20", 2,
         "marquentis: the deposit_growth figure \"3x\" is not a number\n"},
        {"an empty figure reads as 0, as on the form: no years to save", "8,3,3,0,40000,,20", 1,
         "marquentis: Division by zero\n"},
        {"nothing at all is one figure", "", 2,
         "marquentis: a plan is seven figures separated by commas: "
         "interest,inflation,deposit_growth,lump_sum,provision,years_until,years_of\n"},
        {"the form's syntax: blanks, an exponent, a suffix, a radix constant", "8 ,3,3,0,4E4,25#,&H14", 0, ""},
        {"six figures", "8,3,3,0,40000,25", 2,
         "marquentis: a plan is seven figures separated by commas: "
         "interest,inflation,deposit_growth,lump_sum,provision,years_until,years_of\n"},
        {"eight figures", "8,3,3,0,40000,25,20,1", 2,
         "marquentis: a plan is seven figures separated by commas: "
         "interest,inflation,deposit_growth,lump_sum,provision,years_until,years_of\n"},
        {"100001 rows", "0.001,0,0,0,100,1,99999", 2, "marquentis: a schedule of more than 100000 rows is refused\n"},
        {"more rows than a double counts", "8,3,3,0,40000,25,1e300", 2,
         "marquentis: a schedule of more than 100000 rows is refused\n"},
        {"negative years until retirement", "8,3,3,0,40000,-5,20", 1,
         "marquentis: a schedule needs years of 0 or more: years_until is -5\n"},
        {"negative years of retirement", "8,3,3,0,40000,25,-0.5", 1,
         "marquentis: a schedule needs years of 0 or more: years_of is -0.5\n"},
        {"both negative: the first is named", "8,3,3,0,40000,-1,-1E9", 1,
         "marquentis: a schedule needs years of 0 or more: years_until is -1\n"},
        {"negative years beyond the row limit are negative first", "8,3,3,0,40000,-1,1e300", 1,
         "marquentis: a schedule needs years of 0 or more: years_until is -1\n"},
    };
    for (const RefusalCase& c : cases) {
        for (ScheduleFormat format : {ScheduleFormat::Text, ScheduleFormat::Csv}) {
            const std::string out = run(c.figures, format, true, true);
            EXPECT_EQ(status, c.status) << c.note;
            EXPECT_EQ(error, c.message) << c.note;
            if (c.status != 0) {
                // A refusal leaves the output completely empty, with no header or partial table,
                // even though a chart was requested.
                EXPECT_EQ(out, "") << c.note;
            } else {
                // The unusual spellings mean the same plan, 4E4 being 40000 and &H14 being 20, so
                // the output must be identical. This second run overwrites status and error, which
                // have been checked by now.
                EXPECT_EQ(out, run("8,3,3,0,40000,25,20", format, true, true)) << c.note;
            }
        }
    }
}

TEST_F(Schedule, AFigureBeyondTheDoubleRangeIsAnOverflow) {
    // Deposits that start near the largest double and grow for 25 years.
    const PlanInputs in{8, 3, 3, 0, 40000, 25, 20};
    PlanResults results{};
    // A real result is computed first, so that the starting deposit changed below is the only
    // thing that differs between the two calls.
    planner::compute_plan(fc.console, in, results);
    std::vector<ScheduleRow> rows;
    EXPECT_FALSE(planner::build_schedule(fc.console, in, results, rows));
    // Twelve of these make 1.2e308 a year, still below the double limit of about 1.8e308, but two
    // years of them already pass it.
    results.initialMonthlyPayment = 1e307;
    // build_schedule hands the error number back to the caller, and something false on success, so
    // this test needs no catch.
    EXPECT_EQ(planner::build_schedule(fc.console, in, results, rows), console::kOverflow);
}

TEST_F(Schedule, AHundredThousandRowsAreTaken) {
    // One year of saving, 99998 of retirement and the starting row make exactly 100000 rows, the
    // most that is accepted. The refusal case with 99999 is one row over.
    const std::string out = run("0.001,0,0,0,100,1,99998", ScheduleFormat::Csv);
    EXPECT_EQ(status, 0) << error;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 100001) << "the header and 100000 rows";
}

// Generated plans of every kind, each held to its own five results.
struct GeneratedPlan {
    std::string note;
    PlanInputs in;
};

std::vector<GeneratedPlan> generated_plans() {
    // The fixed seed gives the same plans on every run. The draws come from one sequence, so
    // adding, removing or reordering a call to uniform changes all the plans after it.
    std::mt19937_64 random(20261223);
    const auto uniform = [&](double low, double high) {
        return low + (high - low) * std::generate_canonical<double, 53>(random);
    };
    const auto years = [&](double low, double high, bool whole) {
        const double t = uniform(low, high);
        // Whole years are never 0: a draw of 0.3 rounds to 0 and is raised to 1.
        return whole ? std::max(1.0, std::round(t)) : t;
    };
    const char* kinds[] = {"general", "D = I", "F = I", "D = F = I", "negative deposits", "lump sum alone"};
    std::vector<GeneratedPlan> plans;
    for (int k = 0; k < 300; ++k) {
        // The 300 plans give 50 of each kind. Since 6 is a multiple of 3, whole years until
        // retirement occur only with kinds 0 and 3, while whole years of retirement, every fifth
        // plan, spread over all kinds.
        const int kind = k % 6;
        PlanInputs in{};
        in.interestRatePct = uniform(-4, 15);
        in.inflationRatePct = uniform(-1, 9);
        in.depositInflationPct = uniform(-3, 12);
        in.startingLumpSum = k % 4 == 0 ? 0 : uniform(0, 2e5);
        in.annualProvision = uniform(100, 2e5);
        in.yearsUntilRetirement = years(0.2, 50, k % 3 == 0);
        in.yearsOfRetirement = years(0.1, 45, k % 5 == 0);
        // Kind 3 passes this test and the next, which makes all three rates equal. The rates are
        // copied and not drawn again, so they match exactly.
        if (kind == 1 || kind == 3) in.depositInflationPct = in.interestRatePct;
        if (kind == 2 || kind == 3) in.inflationRatePct = in.interestRatePct;
        // The lump sum is 1 to 4 times the income of all retirement years at today's prices:
        // 20,000 a year for 10 years gives 200,000 to 800,000. It uses the provision and the
        // years, so both must be set before.
        if (kind == 4) in.startingLumpSum = in.annualProvision * in.yearsOfRetirement * uniform(1, 4);
        if (kind == 5) {
            in.annualProvision = 0;
            in.startingLumpSum = uniform(1, 1e6);
        }
        std::string note = std::string(kinds[kind]) + " #" + std::to_string(k) + ":";
        for (double figure : {in.interestRatePct, in.inflationRatePct, in.depositInflationPct, in.startingLumpSum,
                              in.annualProvision, in.yearsUntilRetirement, in.yearsOfRetirement})
            note += " " + std::to_string(figure);
        plans.push_back({note, in});
    }
    return plans;
}

// Any comparison with NaN is false, so a missing value passed in as NAN counts as outside the
// bound.
bool within(double got, double expected, double bound) { return std::fabs(got - expected) <= bound; }

TEST_F(Schedule, GeneratedPlansHoldTheirResultsAndBalanceEveryRow) {
    int computed = 0;
    for (const GeneratedPlan& plan : generated_plans()) {
        PlanResults results{};
        try {
            planner::compute_plan(fc.console, plan.in, results);
        } catch (const console::RunError&) {
            // A plan that cannot be computed has no results to compare with and is skipped. The
            // count at the end of the test makes sure that only a minority goes this way.
            continue;
        }
        ++computed;
        std::vector<ScheduleRow> rows;
        EXPECT_FALSE(planner::build_schedule(fc.console, plan.in, results, rows)) << plan.note;
        // The row count worked out from the figures alone has to agree with the rows really built.
        EXPECT_EQ(static_cast<double>(rows.size()), planner::schedule_row_count(plan.in)) << plan.note;
        // The checks below use a first row, a last row and differences between neighbours.
        if (rows.size() < 2) continue;

        double largest = 0;
        for (const ScheduleRow& row : rows) largest = std::max(largest, std::fabs(row.balance));
        const auto retirement = std::find_if(rows.begin(), rows.end(), [&](const ScheduleRow& row) {
            // The years are compared exactly, so the retirement row has to carry the figure as
            // entered and not a sum of steps that comes close to it.
            return row.year == plan.in.yearsUntilRetirement;
        });
        if (retirement == rows.end()) {
            ADD_FAILURE() << plan.note << ": no row at the retirement date";
            continue;
        }
        const auto relative = [](double got, double expected) {
            // When the expected value is 0, as for the income of a plan with a lump sum alone, the
            // bound is 0 too and the result must be exactly 0.
            return within(got, expected, 1e-12 * std::fabs(expected));
        };
        EXPECT_TRUE(relative(rows.front().depositMonthly.value_or(NAN), results.initialMonthlyPayment)) << plan.note;
        EXPECT_TRUE(relative(retirement->depositMonthly.value_or(NAN), results.finalMonthlyPayment)) << plan.note;
        EXPECT_TRUE(relative(retirement->incomeYearly.value_or(NAN), results.initialAnnualProvision)) << plan.note;
        EXPECT_TRUE(relative(rows.back().incomeYearly.value_or(NAN), results.finalAnnualProvision)) << plan.note;
        EXPECT_TRUE(within(retirement->balance, results.savingsAtRetirement, 1e-12 * largest))
            << plan.note << ": " << retirement->balance << " against " << results.savingsAtRetirement;
        // The bound at the end is a thousand times wider than the one at retirement, but still
        // relative to the largest balance, because the end balance itself should be 0.
        EXPECT_TRUE(within(rows.back().balance, 0, 1e-9 * largest)) << plan.note << ": ends at " << rows.back().balance;
        EXPECT_EQ(rows.back().year, plan.in.yearsUntilRetirement + plan.in.yearsOfRetirement) << plan.note;

        Real worst = 0;
        bool increasing = true;
        for (std::size_t k = 1; k < rows.size(); ++k) {
            const ScheduleRow& row = rows[k];
            // Empty amounts count as 0, so one formula serves saving and retired rows: paid in
            // plus interest less taken out has to equal the change in balance.
            const Real flow = static_cast<Real>(row.paidIn.value_or(0)) + row.interest.value_or(0) - row.takenOut.value_or(0);
            worst = std::max(worst, std::fabs(flow - (static_cast<Real>(row.balance) - rows[k - 1].balance)));
            increasing = increasing && row.year > rows[k - 1].year;
            // The retirement date still belongs to saving, because its row covers the span before
            // it. It has an amount paid in and none taken out, although it already shows an
            // income.
            const bool saving = row.year <= plan.in.yearsUntilRetirement;
            EXPECT_EQ(row.paidIn.has_value(), saving) << plan.note << " row " << k;
            EXPECT_EQ(row.takenOut.has_value(), !saving) << plan.note << " row " << k;
        }
        EXPECT_LE(worst, 1e-9 * largest) << plan.note;
        EXPECT_TRUE(increasing) << plan.note;

        const planner::ScheduleChecks checks = planner::check_schedule(rows, results);
        EXPECT_EQ(checks.balanceAtRetirement, retirement->balance) << plan.note;
        EXPECT_EQ(checks.endBalance, rows.back().balance) << plan.note;
        EXPECT_EQ(checks.largestBalance, largest) << plan.note;
        // This is an exact comparison, so the row differences above have to be calculated in the
        // same precision as in check_schedule. Changing the arithmetic in one place can break the
        // match.
        EXPECT_EQ(checks.largestRowDifference, static_cast<double>(worst)) << plan.note;
        // The totals under the table take the lump sum to the end balance.
        const Real through = static_cast<Real>(plan.in.startingLumpSum) + checks.paidIn + checks.interestEarned -
                             checks.takenOut;
        EXPECT_TRUE(within(static_cast<double>(through), rows.back().balance, 1e-9 * largest))
            << plan.note << ": the totals give " << static_cast<double>(through);
    }
    // Without this lower limit the test would also pass if every plan were skipped.
    EXPECT_GT(computed, 250) << "most generated plans are computable";
}

TEST_F(Schedule, GeneratedPlansFitInEightyColumns) {
    for (const GeneratedPlan& plan : generated_plans()) {
        PlanResults results{};
        try {
            planner::compute_plan(fc.console, plan.in, results);
        } catch (const console::RunError&) {
            continue;
        }
        std::vector<ScheduleRow> rows;
        ASSERT_FALSE(planner::build_schedule(fc.console, plan.in, results, rows)) << plan.note;
        // The chart uses block characters here, so the lines are measured with columns_of and not
        // by their size in bytes.
        const std::string text = planner::format_schedule_text(rows, planner::check_schedule(rows, results)) +
                                 planner::format_balance_chart(rows, true);
        for (const std::string& line : lines_of(text)) ASSERT_LE(columns_of(line), 80u) << plan.note << ":\n" << line;
    }
}

}  // namespace
