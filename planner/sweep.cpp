/*
 * Turns the text of a sweep into a range, gives the range's values one by one, and lays the
 * resulting plans out as a table. parse_sweep uses binary floating point only to count the values;
 * FROM and STEP are also kept as decimals on one exponent, and sweep_value works on those in base
 * 10^9 integers, so no error builds up from one value to the next. SweepTable works in two passes:
 * measure gathers widths and extremes from every plan, headings then settles scale and widths, and
 * append_row depends on both.
 */
#include "planner/sweep.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>

#include "console/message_text.hpp"
#include "console/run/number_input.hpp"
#include "console/run/picture.hpp"
#include "planner/figures.hpp"
#include "planner/option_numbers.hpp"

namespace planner {
namespace {

using Real = long double;

// How far short of TO the last value may fall, in steps, and still be TO:
// decimal steps are not exact in binary.
constexpr Real kReachTolerance = 1e-9L;

constexpr std::string_view kSweepForm = "--sweep=NAME=FROM:TO:STEP";

std::string usage(std::string_view what) {
    std::string message = "marquentis: " + std::string(kSweepForm) + ": ";
    message += what;
    message += '\n';
    return message;
}

// With limbs below 10^9, the sum of two limbs and a carry is at most 1999999999 and fits 32 bits,
// while a limb times a factor fits 64 bits. Zero is the empty vector and the top limb is never 0;
// compare and nearest_double rely on that.
constexpr std::uint32_t kLimbBase = 1000000000;
constexpr int kLimbDigits = 9;
// The lowest limb comes first: 12345678901 gives 345678901, then 12.
std::vector<std::uint32_t> limbs_of(std::uint64_t m) {
    std::vector<std::uint32_t> limbs;
    for (; m != 0; m /= kLimbBase) limbs.push_back(static_cast<std::uint32_t>(m % kLimbBase));
    return limbs;
}

// The digits times 10^places.
void shift_up(std::vector<std::uint32_t>& limbs, int places) {
    // Zero must stay without limbs; putting zero limbs into it would make it look like a longer
    // number.
    if (limbs.empty()) return;
    // Whole limbs are moved first and the rest is multiplied in: 20 places insert two zero limbs
    // and leave a factor of 100.
    limbs.insert(limbs.begin(), static_cast<std::size_t>(places / kLimbDigits), 0);
    std::uint32_t factor = 1;
    for (int k = 0; k < places % kLimbDigits; ++k) factor *= 10;
    std::uint64_t carry = 0;
    for (std::uint32_t& limb : limbs) {
        const std::uint64_t x = static_cast<std::uint64_t>(limb) * factor + carry;
        limb = static_cast<std::uint32_t>(x % kLimbBase);
        carry = x / kLimbBase;
    }
    // The factor is at most 10^8, so what is carried out is below the base and one more limb holds
    // it.
    if (carry != 0) limbs.push_back(static_cast<std::uint32_t>(carry));
}

// Compares magnitudes only, giving -1, 0 or 1. The longer number is the larger one only because
// neither has a zero limb on top.
int compare(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (std::size_t i = a.size(); i-- > 0;)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

// a += b.
void add(std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    if (a.size() < b.size()) a.resize(b.size(), 0);
    std::uint32_t carry = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        std::uint32_t x = a[i] + carry + (i < b.size() ? b[i] : 0);
        carry = x >= kLimbBase ? 1 : 0;
        if (carry != 0) x -= kLimbBase;
        a[i] = x;
    }
    if (carry != 0) a.push_back(carry);
}

// a -= b, for a >= b.
void subtract(std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    // Without a >= b a borrow would be left over at the end and lost. Zero limbs left on top are
    // dropped afterwards, so equal numbers give the empty vector.
    std::uint32_t borrow = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::uint32_t y = (i < b.size() ? b[i] : 0) + borrow;
        borrow = a[i] < y ? 1 : 0;
        a[i] = a[i] + (borrow != 0 ? kLimbBase : 0) - y;
    }
    while (!a.empty() && a.back() == 0) a.pop_back();
}

// The double nearest to the decimal, or nothing when it lies beyond the
// doubles.
std::optional<double> nearest_double(bool negative, const std::vector<std::uint32_t>& limbs, int exponent) {
    // A zero loses its sign here: a sweep that passes through 0 with a negative STEP gives 0, not
    // -0.
    if (limbs.empty()) return 0.0;
    std::string text;
    text.reserve(limbs.size() * kLimbDigits + 16);
    if (negative) text += '-';
    std::array<char, 16> digits{};
    for (std::size_t i = limbs.size(); i-- > 0;) {
        const char* end = std::to_chars(digits.data(), digits.data() + digits.size(), limbs[i]).ptr;
        const std::size_t count = static_cast<std::size_t>(end - digits.data());
        // Every limb but the top one needs its leading zeros: the limbs 5 and 1, lowest first, are
        // 1000000005, not 15.
        if (i + 1 != limbs.size()) text.append(kLimbDigits - count, '0');
        text.append(digits.data(), count);
    }
    text += 'e';
    text += std::to_string(exponent);
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars reports a number out of range as an error, which leaves the caller to choose
    // another way.
    if (ec != std::errc{}) return std::nullopt;
    return value;
}

// The decimal that the form's reader took the number as.
Decimal decimal_of(const console::WrittenDecimal& written) {
    Decimal decimal;
    decimal.negative = written.negative;
    decimal.limbs = limbs_of(written.digits);
    decimal.exponent = written.exponent;
    return decimal;
}

// Two decimals put on the smaller of their exponents.
void align(Decimal& a, Decimal& b) {
    // With FROM 0.7 (7 x 10^-1) and STEP 1 (1 x 10^0), STEP becomes 10 x 10^-1. The values stay
    // the same, and the limbs can then be added directly.
    Decimal& higher = a.exponent > b.exponent ? a : b;
    const int lower = std::min(a.exponent, b.exponent);
    shift_up(higher.limbs, higher.exponent - lower);
    higher.exponent = lower;
}

}  // namespace

bool parse_sweep(std::string_view text, SweepRange& range, std::string& error) {
    const std::size_t equals = text.find('=');
    const std::size_t colon1 = text.find(':', equals == std::string_view::npos ? 0 : equals);
    const std::size_t colon2 = colon1 == std::string_view::npos ? colon1 : text.find(':', colon1 + 1);
    if (equals == std::string_view::npos || colon1 == std::string_view::npos || colon2 == std::string_view::npos ||
        text.find(':', colon2 + 1) != std::string_view::npos) {
        error = usage("\"" + console::escaped_text(text) + "\" is not of that form");
        return false;
    }
    // Everything is read into a local, so the caller's range is untouched when any check fails.
    SweepRange read;
    const std::string_view name = text.substr(0, equals);
    read.figure = figure_named(name);
    if (read.figure < 0) {
        error = usage("no figure is named \"" + console::escaped_text(name) + "\" (the names are " + figure_names(", ") + ")");
        return false;
    }
    // TO needs no decimal, as it only decides how many values there are.
    console::WrittenDecimal fromWritten;
    console::WrittenDecimal stepWritten;
    if (!read_option_number(text.substr(equals + 1, colon1 - equals - 1), kSweepForm, "FROM", read.from, error,
                            &fromWritten) ||
        !read_option_number(text.substr(colon1 + 1, colon2 - colon1 - 1), kSweepForm, "TO", read.to, error) ||
        !read_option_number(text.substr(colon2 + 1), kSweepForm, "STEP", read.step, error, &stepWritten))
        return false;
    // This must come before the division by STEP below.
    if (read.step == 0) {
        error = usage("a STEP of 0 never reaches TO");
        return false;
    }
    // A falling sweep has both differences negative and so a positive quotient: 10:0:-5 gives 2.
    // FROM equal to TO gives 0 and thus one value.
    const Real steps = (static_cast<Real>(read.to) - read.from) / read.step;
    if (steps < 0) {
        error = usage("STEP points away from TO");
        return false;
    }
    // 999999 steps pass, being 1000000 values; 1000000 steps do not. The negated form also refuses
    // a NaN, and the bound keeps the conversion to an integer below in range.
    if (!(steps + kReachTolerance < static_cast<Real>(kMaxSweepValues))) {
        error = usage("more than " + std::to_string(kMaxSweepValues) + " values");
        return false;
    }
    // For 0:0.3:0.1 the quotient of the doubles falls just short of 3; the tolerance lifts it
    // over, and the count is 4.
    read.count = static_cast<std::size_t>(std::floor(steps + kReachTolerance)) + 1;
    read.fromDecimal = decimal_of(fromWritten);
    read.stepDecimal = decimal_of(stepWritten);
    align(read.fromDecimal, read.stepDecimal);
    range = read;
    return true;
}

double sweep_value(const SweepRange& range, std::size_t k) {
    const Decimal& from = range.fromDecimal;
    const Decimal& step = range.stepDecimal;
    // k STEP.
    std::vector<std::uint32_t> value;
    value.reserve(std::max(from.limbs.size(), step.limbs.size()) + 2);
    std::uint64_t carry = 0;
    for (const std::uint32_t limb : step.limbs) {
        // k stays below kMaxSweepValues, so the product is under about 10^15, far within 64 bits.
        const std::uint64_t x = static_cast<std::uint64_t>(limb) * k + carry;
        value.push_back(static_cast<std::uint32_t>(x % kLimbBase));
        carry = x / kLimbBase;
    }
    for (; carry != 0; carry /= kLimbBase) value.push_back(static_cast<std::uint32_t>(carry % kLimbBase));
    while (!value.empty() && value.back() == 0) value.pop_back();
    // FROM + k STEP.
    bool negative = step.negative;
    // Signs are kept apart from magnitudes, so opposite signs mean taking the smaller from the
    // larger and keeping the larger one's sign. For 1:-1:-0.5 on exponent -1, FROM is 10 and STEP
    // 5: k = 1 gives 10 - 5, so 0.5, and k = 3 gives 15 - 10 with STEP's sign, so -0.5. At k = 0
    // the product is empty and FROM is added to it.
    if (from.limbs.empty()) {
    } else if (value.empty() || from.negative == step.negative) {
        add(value, from.limbs);
        negative = from.negative;
    } else if (compare(value, from.limbs) >= 0) {
        subtract(value, from.limbs);
    } else {
        std::vector<std::uint32_t> rest = from.limbs;
        subtract(rest, value);
        value.swap(rest);
        negative = from.negative;
    }
    const int exponent = std::min(from.exponent, step.exponent);
    if (const std::optional<double> nearest = nearest_double(negative, value, from.limbs.empty() ? step.exponent : exponent))
        return *nearest;
    // Beyond the doubles: the last value, at most a billionth of a step past
    // a TO near the largest double.
    return static_cast<double>(static_cast<Real>(range.from) + static_cast<Real>(k) * range.step);
}

SweepTable::SweepTable(int figure) : figure_(figure) {}

std::string SweepTable::figure_cell(double value) const {
    const console::PictureScan scan =
        console::scan_picture(kFigureFields[static_cast<std::size_t>(figure_)].reportPicture);
    std::string field = console::format_field(scan.picture, value);
    // The padding is dropped so that the column is as wide as its longest value needs, not as wide
    // as the picture.
    field.erase(0, field.find_first_not_of(' '));
    return field;
}

// A failed plan still counts toward the figure column's width, since its row shows the figure too.
void SweepTable::measure(double value, const PlanResults* results) {
    figureWidth_ = std::max(figureWidth_, figure_cell(value).size());
    if (!results) return;
    for (std::size_t k = 0; k < kPlanResults; ++k) {
        const double x = results->*kResultFields[k].member;
        largest_[k] = largest_[k] ? std::max(*largest_[k], x) : x;
        smallest_[k] = smallest_[k] ? std::min(*smallest_[k], x) : x;
    }
}

std::string SweepTable::headings() {
    // A cell is never wider than the larger or the smaller of its column's
    // values, and overflows its field only if one of them does.
    const auto columns_at = [this](const MoneyScale& scale, bool& fits) {
        // Works out the columns for one scale without changing the table, so that scales can be
        // tried in turn. A result for which every plan failed has no extremes and adds no cell
        // width.
        std::vector<TextColumn> columns{{kFigureFields[static_cast<std::size_t>(figure_)].heading, false, figureWidth_}};
        std::vector<std::size_t> least{least_width(columns.front())};
        fits = true;
        for (std::size_t k = 0; k < kPlanResults; ++k) {
            TextColumn column{kResultFields[k].heading, false, 0};
            for (const auto& extreme : {largest_[k], smallest_[k]}) {
                if (!extreme) continue;
                const std::string cell = scaled_money(*extreme, scale);
                fits = fits && !overflowed(cell);
                column.width = std::max(column.width, cell.size());
            }
            columns.push_back(column);
            least.push_back(least_width(column));
        }
        // The line is judged by the least widths the columns can take, not by their full ones.
        fits = fits && line_width(least) <= kTextColumns;
        return columns;
    };
    bool fits = false;
    // Each turn coarsens the scale and rebuilds the columns, so columns_ and scale_ agree when the
    // loop ends; the note and the rows use that same scale.
    for (columns_ = columns_at(scale_, fits); !fits; columns_ = columns_at(scale_, fits)) scale_ = coarser(scale_);
    std::string text = scale_note(scale_);
    std::string lines;
    widths_ = lay_out(columns_, lines);
    return text + lines;
}

// headings must have run before, as the first column and its width are read here without a check.
void SweepTable::append_row(std::string& out, double value, const PlanResults* results, std::string_view error) const {
    std::vector<std::string> cells{figure_cell(value)};
    if (!results) {
        // The message stands where the results would, from the first on.
        cells.push_back(std::string(error));
        // The figure keeps its column and width from the full table, so failed rows line up with
        // the others.
        const std::vector<TextColumn> two{columns_.front(), {"", true, 0}};
        // The qualifier is needed because the member of the same name hides the free function.
        planner::append_row(out, two, {widths_.front(), 0}, cells);
        return;
    }
    for (const ResultField& result : kResultFields) cells.push_back(scaled_money(results->*result.member, scale_));
    planner::append_row(out, columns_, widths_, cells);
}

}  // namespace planner
