/*
 * Turns a finished RiskSummary into what --risk prints: a text, a fan chart or comma-separated
 * rows. Nothing is simulated here; percentiles are picked out of each row's `balance` by position,
 * so the code relies on the order of kRiskPercentiles. Amounts meant for reading go through the
 * console's pictures, while the CSV writes plain numbers. The text divides by the number of runs
 * computed, so a caller must first rule out a summary in which every run overflowed.
 */
#include "planner/risk_formats.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "console/run/picture.hpp"
#include "planner/csv.hpp"
#include "planner/dialogue.hpp"
#include "planner/solve.hpp"
#include "planner/text_table.hpp"

namespace planner {
namespace {

// The form's money picture, without its blanks.
constexpr std::string_view kMoneyPicture = "$############,.##";

// Text of blanks alone becomes empty: the search gives npos, and erase then takes the whole
// string.
std::string trimmed(std::string text) {
    text.erase(0, text.find_first_not_of(' '));
    return text;
}

std::string fixed(double value, int decimals) {
    std::array<char, 64> buffer{};
    auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed,
                                decimals);
    // A value whose fixed form is longer than the buffer falls back to the shortest form that
    // reads back the same, which fits.
    if (result.ec != std::errc{}) result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    std::string text(buffer.data(), result.ptr);
    // A small negative value can round to a zero with a sign: -0.04 at one decimal gives "-0.0",
    // made only of '-', '0' and '.', and loses the '-'. -0.06 gives "-0.1" and keeps it.
    if (text.find_first_not_of("-0.") == std::string::npos && text[0] == '-') text.erase(0, 1);
    return text;
}

// 10000 as "10,000".
std::string count_text(std::size_t n) {
    std::string digits = std::to_string(n);
    // Works from the right so that the places still to come do not move: "1234567" becomes
    // "1234,567", then "1,234,567".
    for (std::size_t k = digits.size(); k > 3; k -= 3) digits.insert(k - 3, ",");
    return digits;
}

// `share` is a fraction: 0.9234 gives "92.3 %".
std::string percent(double share) { return fixed(100 * share, 1) + " %"; }

// Counts bytes, so it lines up only text of one byte a character. Text already wider is returned
// whole, not cut.
std::string pad_left(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

void trim_line_ends(std::string& text) {
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
        out += line;
        if (end < text.size()) out += '\n';
        // After a last line without LF this lies beyond the size, which ends the loop; no LF is
        // added there.
        start = end + 1;
    }
    // `line` views the old text, so that may be replaced only once the loop is done.
    text = std::move(out);
}

// The balances of one row at p10, p25, p50, p75 and p90, in that day's money
// and in today's.
void append_balances(std::string& out, std::string_view title, const RiskRow& row, double inflation) {
    out += title;
    out += " (in ";
    out += format_year(row.year);
    out += " years)\n";
    // Places in kRiskPercentiles and RiskRow::balance alike: 1 to 5 are p10 to p90, leaving out p5
    // and p95.
    static constexpr std::array<std::size_t, 5> kShown{1, 2, 3, 4, 5};
    std::array<std::string, 5> then, today;
    // Both columns start as wide as their headings and grow with the longest amount, so every
    // amount is formatted before the first line is written.
    std::size_t thenWidth = std::string_view("in that day's money").size();
    std::size_t todayWidth = std::string_view("in today's money").size();
    for (std::size_t k = 0; k < kShown.size(); ++k) {
        const double balance = row.balance[kShown[k]];
        then[k] = risk_money(balance);
        // `inflation` is the growth of prices to this row's date: at 2, a balance of 100000 is
        // 50000 in today's money.
        today[k] = risk_money(balance / inflation);
        thenWidth = std::max(thenWidth, then[k].size());
        todayWidth = std::max(todayWidth, today[k].size());
    }
    out += "       " + pad_left("in that day's money", thenWidth) + "  " + pad_left("in today's money", todayWidth) +
           "\n";
    for (std::size_t k = 0; k < kShown.size(); ++k) {
        std::string label = "  p" + std::to_string(kRiskPercentiles[kShown[k]]);
        // As wide as the blanks before the headings, so that the columns meet.
        label.resize(7, ' ');
        out += label + pad_left(then[k], thenWidth) + "  " + pad_left(today[k], todayWidth) + "\n";
    }
}

}  // namespace

double deposit_up_to_cent(double monthly) {
    if (!std::isfinite(monthly)) return monthly;
    // 100.001 is 10000.1 cents, which goes up to 10001 and gives 100.01.
    double cents = std::ceil(monthly * 100);
    double deposit = cents / 100;
    // The product may have rounded down onto a whole cent.
    if (deposit < monthly) deposit = (cents + 1) / 100;
    return deposit;
}

std::string risk_money(double value) {
    const console::PictureScan scan = console::scan_picture(kMoneyPicture);
    // Only the number's own leading blanks are cut; the picture's prefix and suffix stay as
    // scanned.
    return scan.picture.prefix + trimmed(console::format_field(scan.picture, value)) + scan.picture.suffix;
}

std::string format_risk_text(const RiskSummary& summary, const RiskFacts& facts) {
    std::string out;
    for (std::size_t k = 0; k < kPlanResults; ++k) {
        const console::PictureScan scan = console::scan_picture(kResultFields[k].formPicture);
        out += scan.picture.prefix + console::format_field(scan.picture, facts.results.*kResultFields[k].member) +
               scan.picture.suffix + "\n";
    }
    const std::size_t computed = summary.computed();
    out += "\n" + count_text(summary.runs) + " runs, seed " + std::to_string(facts.seed) + ": interest " +
           solve_number_text(facts.interestPct) + " % a year, varying by " + solve_number_text(facts.volatilityPct) +
           " % a year\n";
    out += "first monthly deposit " + risk_money(facts.depositMonthly) +
           (facts.planDeposit ? " (the plan's Initial Monthly Payment)\n" : "\n");
    if (summary.overflowed != 0)
        out += count_text(summary.overflowed) +
               (summary.overflowed == 1 ? " run goes beyond the range of numbers and is"
                                        : " runs go beyond the range of numbers and are") +
               " left out of what follows\n";

    // Both counts are whole numbers: without the casts 9234 of 10000 would divide to 0. `computed`
    // must not be 0, and run_risk returns earlier when it is.
    const double chance = static_cast<double>(summary.lasted) / static_cast<double>(computed);
    out += "\nThe money lasts in " + count_text(summary.lasted) + " of " + count_text(computed) +
           " runs: " + percent(chance);
    // At zero volatility every span's spread is 0 and the runs are all alike, so there is no
    // sampling error to give a range for.
    if (facts.volatilityPct != 0) {
        const ShareInterval interval = wilson_interval(summary.lasted, computed);
        out += " (" + percent(interval.low) + " to " + percent(interval.high) + ")\n";
        out += "  the range is a 95 % interval for the sampling error alone, not for the model\n";
    } else {
        out += "\n";
    }

    out += "\nThe first monthly deposit that makes the money last (rounded up to the cent):\n";
    for (std::size_t s = 0; s < kRiskShares.size(); ++s) {
        const double deposit = summary.depositFor[s];
        std::string line = "  in " + std::to_string(kRiskShares[s]) + " % of the runs  ";
        // An infinite quantile means that too few runs can be made to last by any deposit, so
        // there is no amount to print.
        if (std::isinf(deposit) && deposit > 0)
            line += "none is enough";
        else
            line += pad_left(risk_money(deposit_up_to_cent(deposit)), 16);
        out += line + "\n";
    }

    const RiskRow& atRetirement = summary.rows[summary.retirementRow];
    out += "\n";
    append_balances(out, "The balance at retirement", atRetirement, summary.inflationToRetirement);
    // Without years of retirement the retirement date is the last row, and the same balances would
    // be told twice.
    if (summary.retirementRow + 1 < summary.rows.size()) {
        out += "\n";
        append_balances(out, "The balance at the end", summary.rows.back(), summary.inflationToEnd);
    }

    out += "\n";
    if (summary.ranOutRuns == 0) {
        out += "In no run does the money run out.\n";
    } else {
        out += "Where the money runs out (" + count_text(summary.ranOutRuns) + " runs), it does so after\n";
        out += "  " + format_year(summary.ranOut[0]) + " years at p10, " + format_year(summary.ranOut[1]) + " at p50, " +
               format_year(summary.ranOut[2]) + " at p90 (years from now)\n";
    }
    trim_line_ends(out);
    return out;
}

std::string format_risk_chart(const RiskSummary& summary, bool utf8) {
    const std::string_view outer = utf8 ? "\u2591" : "=";
    const std::string_view inner = utf8 ? "\u2593" : "#";
    const std::string_view median = utf8 ? "\u2588" : "|";
    // p10 and p90, p25 and p75, p50 in the row's percentiles.
    constexpr std::size_t kP10 = 1, kP25 = 2, kP50 = 3, kP75 = 4, kP90 = 5;
    // Starting both at 0 keeps zero on the scale even when all balances lie on one side of it; the
    // zero mark under the rows needs that.
    double low = 0, high = 0;
    std::size_t yearWidth = 0;
    // Row 0 is the start, before any interest has varied, and gets no bar.
    for (std::size_t k = 1; k < summary.rows.size(); ++k) {
        low = std::min(low, summary.rows[k].balance[kP10]);
        high = std::max(high, summary.rows[k].balance[kP90]);
        yearWidth = std::max(yearWidth, format_year(summary.rows[k].year).size());
    }
    const long double width = static_cast<long double>(high) - low;
    // The column that holds `value`.
    const auto column = [&](double value) -> long {
        // When all the balances are 0 there is no width to divide by.
        if (width == 0) return 0;
        const long c = std::lround(std::floor((static_cast<long double>(value) - low) / width * kFanWidth));
        // On a scale from -100 to 300 the value 0 falls at 100 / 400 * 60, column 15. The value
        // 300 comes out as 60 and is clamped into the last column, 59.
        return std::clamp(c, 0L, static_cast<long>(kFanWidth) - 1);
    };
    std::string out = "\nThe balance by year: " + std::string(outer) + " p10 to p90, " + std::string(inner) +
                      " p25 to p75, " + std::string(median) + " p50\n";
    out += "from " + risk_money(low) + " at the left to " + risk_money(high) + " at the right\n";
    for (std::size_t k = 1; k < summary.rows.size(); ++k) {
        const RiskRow& row = summary.rows[k];
        out += pad_left(format_year(row.year), yearWidth) + " ";
        const long c10 = column(row.balance[kP10]), c25 = column(row.balance[kP25]), c50 = column(row.balance[kP50]),
                   c75 = column(row.balance[kP75]), c90 = column(row.balance[kP90]);
        long last = c90;
        for (long c = 0; c <= last; ++c) {
            // The order of the tests decides what shows when marks share a column: the median over
            // the inner band, the inner over the outer. As c50 is at most c90, the median is drawn
            // in every row.
            if (c == c50)
                out += median;
            else if (c >= c25 && c <= c75)
                out += inner;
            else if (c >= c10)
                out += outer;
            else
                out += ' ';
        }
        out += '\n';
    }
    // Where zero is, under the rows.
    const long zero = column(0);
    // The year's width and its blank come before column 0 of the bars, so both are added to reach
    // the zero column.
    out += std::string(yearWidth + 1 + static_cast<std::size_t>(zero), ' ') + (utf8 ? "\u25b2" : "^") + " zero\n";
    return out;
}

// The columns must follow kRiskCsvHeader, which spells the percentiles out: a change to
// kRiskPercentiles needs the header changed too. The start row is written as well, and balances
// are in that day's money.
std::string format_risk_csv(const RiskSummary& summary) {
    std::string out(kRiskCsvHeader);
    out += '\n';
    for (const RiskRow& row : summary.rows) {
        append_csv_number(out, row.year);
        out += ',';
        out += phase_name(row.phase);
        for (const double balance : row.balance) {
            out += ',';
            append_csv_number(out, balance);
        }
        out += ',';
        append_csv_number(out, row.lasting);
        out += '\n';
    }
    return out;
}

}  // namespace planner
