#include "console/run/number_input.hpp"

#include <algorithm>
#include <charconv>
#include <cfloat>
#include <limits>
#include <optional>
#include <string>

#include "console/console.hpp"
#include "console/run/line_editor.hpp"
#include "console/run/output.hpp"

namespace console {
namespace {

constexpr int kMaxSignificantDigits = 18;
constexpr int kMaxWrittenExponent = 32767;
// Decimal exponents of the leading digit beyond which no double lies: the
// largest finite double is about 1.8E+308, half the smallest subnormal
// about 2.5E-324.
constexpr int kAboveEveryDouble = 309;
constexpr int kBelowEveryDouble = -325;

constexpr std::string_view kRedoFromStart = "Redo from start";

bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int upper(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

// The typed text with a read position; -1 stands for the end mark.
class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}
    int peek() const { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1; }
    void advance() { ++pos_; }
    void skip_blanks() {
        while (is_blank(peek())) advance();
    }
    std::size_t position() const { return pos_; }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// A number as read, before its suffix and end are tested.
struct Reading {
    double value = 0;
    bool overflowed = false;
    // At least one digit, no point, no exponent letter.
    bool integerForm = false;
    bool radix = false;
    WrittenDecimal written{};
};

bool in_range(const Reading& reading, double low, double high) {
    return !reading.overflowed && reading.value >= low && reading.value <= high;
}

// The double nearest to m * 10^e10 (m > 0, at most 18 digits), or overflowed
// when the exact value is at least the largest finite double.
Reading scale(std::uint64_t m, int digits, int e10, bool negative) {
    Reading reading;
    const int leading = e10 + digits - 1;
    if (leading >= kAboveEveryDouble) {
        reading.overflowed = true;
        return reading;
    }
    if (leading < kBelowEveryDouble) {
        reading.value = negative ? -0.0 : 0.0;
        return reading;
    }
    char text[48];
    char* end = std::to_chars(text, text + 24, m).ptr;
    *end++ = 'e';
    end = std::to_chars(end, text + sizeof text, e10).ptr;
    double value = 0;
    if (std::from_chars(text, end, value).ec != std::errc{}) {
        // Out of range: too large, or nearer to zero than to any subnormal.
        if (leading > 0)
            reading.overflowed = true;
        else
            value = 0;
    } else if (value == DBL_MAX) {
        // Rounding down to the largest double still counts as beyond it when
        // the exact value is not below it; the extended format tells.
        long double wide = 0;
        std::from_chars(text, end, wide);
        reading.overflowed = wide >= static_cast<long double>(DBL_MAX);
    }
    reading.value = negative ? -value : value;
    return reading;
}

Reading read_decimal(Scanner& s) {
    bool negative = false;
    s.skip_blanks();
    if (s.peek() == '+' || s.peek() == '-') {
        negative = s.peek() == '-';
        s.advance();
    }
    std::uint64_t m = 0;
    int digits = 0;
    int e10 = 0;  // the power of ten that puts M's digits where they were written
    bool point = false;
    bool anyDigit = false;
    for (;;) {
        s.skip_blanks();
        const int c = s.peek();
        if (c >= '0' && c <= '9') {
            const int d = c - '0';
            if (m == 0 && d == 0) {
                if (point) --e10;
            } else if (digits < kMaxSignificantDigits) {
                m = m * 10 + static_cast<std::uint64_t>(d);
                ++digits;
                if (point) --e10;
            } else if (!point) {
                ++e10;  // a dropped digit still moves the point
            }
            anyDigit = true;
            s.advance();
        } else if (c == '.' && !point) {
            point = true;
            s.advance();
        } else {
            if (c == '.' && !anyDigit) s.advance();
            break;
        }
    }
    bool exponentLetter = false;
    int exponent = 0;
    bool exponentNegative = false;
    s.skip_blanks();
    if (upper(s.peek()) == 'E' || upper(s.peek()) == 'D') {
        exponentLetter = true;
        s.advance();
        s.skip_blanks();
        if (s.peek() == '+' || s.peek() == '-') {
            exponentNegative = s.peek() == '-';
            s.advance();
        }
        for (;;) {
            s.skip_blanks();
            const int c = s.peek();
            if (c < '0' || c > '9') break;
            exponent = std::min(kMaxWrittenExponent, exponent * 10 + (c - '0'));
            s.advance();
        }
    }
    s.skip_blanks();
    Reading reading;
    if (m != 0) {
        const int written = e10 + (exponentNegative ? -exponent : exponent);
        reading = scale(m, digits, written, negative);
        reading.written = WrittenDecimal{m, written, negative};
    }
    reading.integerForm = anyDigit && !point && !exponentLetter;
    return reading;
}

int radix_digit(int c, int base) {
    int d = base;
    if (c >= '0' && c <= '9') d = c - '0';
    if (upper(c) >= 'A' && upper(c) <= 'F') d = upper(c) - 'A' + 10;
    return d < base ? d : -1;
}

// After the "&": a hexadecimal or octal constant in a 32-bit word.
Reading read_radix(Scanner& s) {
    int base = 8;
    if (upper(s.peek()) == 'H') {
        base = 16;
        s.advance();
    } else if (upper(s.peek()) == 'O') {
        s.advance();
    }
    bool negative = false;
    if (s.peek() == '+' || s.peek() == '-') {
        negative = s.peek() == '-';
        s.advance();
    }
    Reading reading;
    std::uint32_t word = 0;
    bool anyDigit = false;
    for (int d; (d = radix_digit(s.peek(), base)) >= 0; s.advance()) {
        anyDigit = true;
        if (word > (std::numeric_limits<std::uint32_t>::max() - static_cast<std::uint32_t>(d)) / base)
            reading.overflowed = true;
        else
            word = word * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(d);
    }
    if (negative) word = 0u - word;
    std::int32_t value = 0;
    if ((word >> 16) == 0 && s.peek() != '&')
        value = static_cast<std::int16_t>(word);
    else
        value = static_cast<std::int32_t>(word);
    reading.value = value;
    reading.written.digits = value < 0 ? 0u - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    reading.written.negative = value < 0;
    reading.integerForm = anyDigit;
    reading.radix = true;
    return reading;
}

// The suffix test; None when the suffix (or its absence) is allowed.
NumberError take_suffix(Scanner& s, const Reading& reading) {
    switch (s.peek()) {
    case '#':
    case '!':
        s.advance();
        return NumberError::None;
    case '%':
        s.advance();
        // A radix constant needs no digit here: its value as read decides.
        return in_range(reading, -32768, 32767) && (reading.integerForm || reading.radix) ? NumberError::None
                                                                                           : NumberError::TypeMismatch;
    case '&':
        s.advance();
        return in_range(reading, -2147483648.0, 2147483647.0) && reading.integerForm ? NumberError::None
                                                                                       : NumberError::TypeMismatch;
    default:
        return NumberError::None;
    }
}

}  // namespace

namespace {

// The common plain figure, an optional minus, digits and at most one point
// (batch files are full of them): with no more digits than the 18 that are
// kept, the correctly rounded conversion of the whole text is the value, and
// nothing can overflow or need a suffix. Anything else takes the full way.
std::optional<ParsedNumber> parse_plain(std::string_view text) {
    const bool negative = text.size() > 0 && text[0] == '-';
    int digits = 0;
    bool point = false;
    WrittenDecimal written{0, 0, negative};
    for (std::size_t k = negative ? 1 : 0; k < text.size(); ++k) {
        const char c = text[k];
        if (c >= '0' && c <= '9') {
            // No more digits than are kept: the whole text fits the integer.
            if (++digits > kMaxSignificantDigits) return std::nullopt;
            written.digits = written.digits * 10 + static_cast<std::uint64_t>(c - '0');
            if (point) --written.exponent;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0) return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    // Minus zero is read as plus zero.
    if (value == 0) return ParsedNumber{0.0, text.size(), NumberError::None, {}};
    return ParsedNumber{value, text.size(), NumberError::None, written};
}

}  // namespace

ParsedNumber parse_number(std::string_view text) {
    if (const auto plain = parse_plain(text)) return *plain;
    Scanner s(text);
    s.skip_blanks();
    Reading reading;
    if (s.peek() == '&') {
        s.advance();
        reading = read_radix(s);
    } else {
        reading = read_decimal(s);
    }
    const NumberError suffix = take_suffix(s, reading);
    const std::size_t end = s.position();
    if (suffix != NumberError::None) return ParsedNumber{0, end, suffix};
    if (reading.overflowed) return ParsedNumber{0, end, NumberError::Overflow};
    s.skip_blanks();
    if (s.peek() != -1) return ParsedNumber{0, end, NumberError::Refused};
    // A decimal too small for a double reads as zero, and is zero.
    if (reading.value == 0) return ParsedNumber{reading.value, end, NumberError::None, {}};
    return ParsedNumber{reading.value, end, NumberError::None, reading.written};
}

namespace {

// Ends the row and writes one line of a refusal.
void write_row(Console& console, std::string_view text) {
    ScreenChannel& screen = console.screenChannel;
    screen.end_line();
    for (unsigned char byte : text) screen.put_byte(byte);
}

// Holds the error trap while the typed text is converted, so that Overflow
// and Type mismatch come back here instead of ending the run.
class ErrorTrap {
public:
    explicit ErrorTrap(Console& console) : run_(console.run) { run_.errorTrap = true; }
    ~ErrorTrap() { run_.errorTrap = false; }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

private:
    RunState& run_;
};

// The value of the typed text, or nothing when it is refused.
std::optional<double> convert(Console& console, std::string_view line) {
    try {
        const ErrorTrap trap(console);
        const ParsedNumber parsed = parse_number(line);
        switch (parsed.error) {
        case NumberError::None:
            return parsed.value;
        case NumberError::Refused:
            return std::nullopt;
        case NumberError::Overflow:
            raise_run_error(console, kOverflow);
        case NumberError::TypeMismatch:
            raise_run_error(console, kTypeMismatch);
        }
    } catch (const RunError& error) {
        write_row(console, error.message());
    }
    return std::nullopt;
}

}  // namespace

double read_number(Console& console, std::string_view prompt, const Site& site) {
    enter_service(console, site);
    ScreenChannel& screen = console.screenChannel;
    for (;;) {
        for (unsigned char byte : prompt) screen.put_byte(byte);
        screen.put_byte('?');
        screen.put_byte(' ');
        const std::string line = read_line(console);
        screen.end_line();
        if (const std::optional<double> value = convert(console, line)) return *value;
        write_row(console, kRedoFromStart);
        screen.end_line();
    }
}

}  // namespace console
