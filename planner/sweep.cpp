#include "planner/sweep.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>

#include "console/message_text.hpp"
#include "console/number_input.hpp"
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

constexpr std::uint32_t kLimbBase = 1000000000;
constexpr int kLimbDigits = 9;
// As many significant digits as the form's reader keeps, and its cap on a
// written exponent.
constexpr int kKeptDigits = 18;
constexpr int kMaxWrittenExponent = 32767;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::vector<std::uint32_t> limbs_of(std::uint64_t m) {
    std::vector<std::uint32_t> limbs;
    for (; m != 0; m /= kLimbBase) limbs.push_back(static_cast<std::uint32_t>(m % kLimbBase));
    return limbs;
}

// The digits times 10^places.
void shift_up(std::vector<std::uint32_t>& limbs, int places) {
    if (limbs.empty()) return;
    limbs.insert(limbs.begin(), static_cast<std::size_t>(places / kLimbDigits), 0);
    std::uint32_t factor = 1;
    for (int k = 0; k < places % kLimbDigits; ++k) factor *= 10;
    std::uint64_t carry = 0;
    for (std::uint32_t& limb : limbs) {
        const std::uint64_t x = static_cast<std::uint64_t>(limb) * factor + carry;
        limb = static_cast<std::uint32_t>(x % kLimbBase);
        carry = x / kLimbBase;
    }
    if (carry != 0) limbs.push_back(static_cast<std::uint32_t>(carry));
}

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
    if (limbs.empty()) return 0.0;
    std::string text;
    text.reserve(limbs.size() * kLimbDigits + 16);
    if (negative) text += '-';
    std::array<char, 16> digits{};
    for (std::size_t i = limbs.size(); i-- > 0;) {
        const char* end = std::to_chars(digits.data(), digits.data() + digits.size(), limbs[i]).ptr;
        const std::size_t count = static_cast<std::size_t>(end - digits.data());
        if (i + 1 != limbs.size()) text.append(kLimbDigits - count, '0');
        text.append(digits.data(), count);
    }
    text += 'e';
    text += std::to_string(exponent);
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{}) return std::nullopt;
    return value;
}

// The decimal that the form's reader makes of a text in its decimal syntax:
// blanks anywhere, a sign, digits with at most one point (only the first 18
// significant digits count; later ones before the point still move it), an
// exponent after E or D. The suffix and what follows do not change it.
void read_written(std::string_view text, bool& negative, std::uint64_t& m, int& e10) {
    std::size_t i = 0;
    const auto skip_blanks = [&] {
        while (i < text.size() && is_blank(text[i])) ++i;
    };
    const auto peek = [&]() -> int { return i < text.size() ? static_cast<unsigned char>(text[i]) : -1; };
    negative = false;
    m = 0;
    e10 = 0;
    skip_blanks();
    if (peek() == '+' || peek() == '-') {
        negative = peek() == '-';
        ++i;
    }
    int digits = 0;
    bool point = false;
    for (;;) {
        skip_blanks();
        const int c = peek();
        if (c >= '0' && c <= '9') {
            const int d = c - '0';
            if (m == 0 && d == 0) {
                if (point) --e10;
            } else if (digits < kKeptDigits) {
                m = m * 10 + static_cast<std::uint64_t>(d);
                ++digits;
                if (point) --e10;
            } else if (!point) {
                ++e10;
            }
            ++i;
        } else if (c == '.' && !point) {
            point = true;
            ++i;
        } else {
            break;
        }
    }
    skip_blanks();
    if (peek() == 'E' || peek() == 'e' || peek() == 'D' || peek() == 'd') {
        ++i;
        skip_blanks();
        bool exponentNegative = false;
        if (peek() == '+' || peek() == '-') {
            exponentNegative = peek() == '-';
            ++i;
        }
        int exponent = 0;
        for (;;) {
            skip_blanks();
            const int c = peek();
            if (c < '0' || c > '9') break;
            exponent = std::min(kMaxWrittenExponent, exponent * 10 + (c - '0'));
            ++i;
        }
        e10 += exponentNegative ? -exponent : exponent;
    }
}

// Two decimals put on the smaller of their exponents.
void align(Decimal& a, Decimal& b) {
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
    SweepRange read;
    const std::string_view name = text.substr(0, equals);
    read.figure = figure_named(name);
    if (read.figure < 0) {
        error = usage("no figure is named \"" + console::escaped_text(name) + "\" (the names are " + figure_names(", ") + ")");
        return false;
    }
    if (!read_option_number(text.substr(equals + 1, colon1 - equals - 1), kSweepForm, "FROM", read.from, error) ||
        !read_option_number(text.substr(colon1 + 1, colon2 - colon1 - 1), kSweepForm, "TO", read.to, error) ||
        !read_option_number(text.substr(colon2 + 1), kSweepForm, "STEP", read.step, error))
        return false;
    if (read.step == 0) {
        error = usage("a STEP of 0 never reaches TO");
        return false;
    }
    const Real steps = (static_cast<Real>(read.to) - read.from) / read.step;
    if (steps < 0) {
        error = usage("STEP points away from TO");
        return false;
    }
    if (!(steps + kReachTolerance < static_cast<Real>(kMaxSweepValues))) {
        error = usage("more than " + std::to_string(kMaxSweepValues) + " values");
        return false;
    }
    read.count = static_cast<std::size_t>(std::floor(steps + kReachTolerance)) + 1;
    read.fromDecimal = written_decimal(text.substr(equals + 1, colon1 - equals - 1), read.from);
    read.stepDecimal = written_decimal(text.substr(colon2 + 1), read.step);
    align(read.fromDecimal, read.stepDecimal);
    range = read;
    return true;
}

Decimal written_decimal(std::string_view text, double value) {
    Decimal decimal;
    if (value == 0) return decimal;
    bool negative = false;
    std::uint64_t m = 0;
    int e10 = 0;
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first != std::string_view::npos && text[first] == '&') {
        // A radix constant is a whole number of at most 32 bits.
        negative = value < 0;
        m = static_cast<std::uint64_t>(std::fabs(value));
    } else {
        read_written(text, negative, m, e10);
    }
    decimal.negative = negative;
    decimal.limbs = limbs_of(m);
    decimal.exponent = e10;
    if (nearest_double(negative, decimal.limbs, e10) == value) return decimal;
    // Digits the reader did not take as read here (a value too small for a
    // double, which reads as 0): the shortest decimal of the value itself.
    std::array<char, 64> shortest{};
    const char* end = std::to_chars(shortest.data(), shortest.data() + shortest.size(), value).ptr;
    read_written(std::string_view(shortest.data(), static_cast<std::size_t>(end - shortest.data())), negative, m, e10);
    decimal.negative = negative;
    decimal.limbs = limbs_of(m);
    decimal.exponent = e10;
    return decimal;
}

double sweep_value(const SweepRange& range, std::size_t k) {
    const Decimal& from = range.fromDecimal;
    const Decimal& step = range.stepDecimal;
    // k STEP.
    std::vector<std::uint32_t> value;
    value.reserve(std::max(from.limbs.size(), step.limbs.size()) + 2);
    std::uint64_t carry = 0;
    for (const std::uint32_t limb : step.limbs) {
        const std::uint64_t x = static_cast<std::uint64_t>(limb) * k + carry;
        value.push_back(static_cast<std::uint32_t>(x % kLimbBase));
        carry = x / kLimbBase;
    }
    for (; carry != 0; carry /= kLimbBase) value.push_back(static_cast<std::uint32_t>(carry % kLimbBase));
    while (!value.empty() && value.back() == 0) value.pop_back();
    // FROM + k STEP.
    bool negative = step.negative;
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

}  // namespace planner
