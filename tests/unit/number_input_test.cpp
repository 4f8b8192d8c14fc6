// Number entry: the typed-number syntax, and the refusal rows on the screen.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/run/number_input.hpp"
#include "console/run/output.hpp"
#include "tests/unit/fakes.hpp"

namespace {

using console::NumberError;
using console::parse_number;

// The value counts only when error is None; in the other rows its 0 is a filler.
struct Case {
    const char* note;
    std::string text;
    NumberError error;
    double value;
};

// Compares bits because == takes 0.0 and -0.0 for equal, and the rows tell them apart: "-0" must
// give plus zero, "-1E-400" minus zero.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void expect_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        const console::ParsedNumber parsed = parse_number(c.text);
        EXPECT_EQ(parsed.error, c.error) << c.note << ": '" << c.text << "'";
        // After an error only the kind of error is checked; nothing is asked of parsed.value.
        if (c.error == NumberError::None) {
            EXPECT_TRUE(same_bits(parsed.value, c.value))
                << c.note << ": '" << c.text << "' gave " << parsed.value << ", not " << c.value;
        }
    }
}

// Blanks inside a decimal number are passed over, so "- 2 .5" is -2.5. An exponent letter without
// digits counts as no exponent, and a text without any digit reads as 0.
TEST(ParseNumber, ReadsTypedDecimalTexts) {
    // Only 18 significant digits are kept. Of the 23 digits in "12345678901234567891234" the last
    // 5 are dropped but still raise the exponent by 5, which gives 123456789012345678 times 10 to
    // the 5th. Leading zeros use up none of the 18.
    expect_cases({
        {"empty text", "", NumberError::None, 0.0},
        {"blanks alone", "   \t ", NumberError::None, 0.0},
        {"blank as thousands gap", "1 000", NumberError::None, 1000},
        {"blank after the sign", "- 5", NumberError::None, -5},
        {"blanks around the point", "- 2 .5", NumberError::None, -2.5},
        {"leading blank", " 1.177", NumberError::None, 1.177},
        {"blank before the suffix", "12 #", NumberError::None, 12},
        {"exponent letter e", "1e3", NumberError::None, 1000},
        {"exponent letter E", "1E3", NumberError::None, 1000},
        {"exponent letter d", "1d3", NumberError::None, 1000},
        {"blanks around the exponent", "1 E 3", NumberError::None, 1000},
        {"negative exponent", "25E-1", NumberError::None, 2.5},
        {"letter without digits", "5E", NumberError::None, 5},
        {"letter and sign without digits", "5E+", NumberError::None, 5},
        {"exponent without mantissa", "E5", NumberError::None, 0.0},
        {"lone minus", "-", NumberError::None, 0.0},
        {"lone point", ".", NumberError::None, 0.0},
        {"minus zero is plus zero", "-0", NumberError::None, 0.0},
        {"minus zeros with exponent are plus zero", "-0.000E-9999", NumberError::None, 0.0},
        {"plus sign", "+7", NumberError::None, 7},
        {"point without leading digit", ".25", NumberError::None, 0.25},
        {"trailing point", "40.", NumberError::None, 40},
        {"leading zeros", "000012.50", NumberError::None, 12.5},
        {"integer suffix", "12%", NumberError::None, 12},
        {"integer suffix at the low end", "-32768%", NumberError::None, -32768},
        {"long suffix", "-2147483648&", NumberError::None, -2147483648.0},
        {"single suffix keeps double", "2.5!", NumberError::None, 2.5},
        {"double suffix", "0.1#", NumberError::None, 0.1},
        {"second point without digits before is taken", "..", NumberError::None, 0.0},
        {"trailing blanks", "8   ", NumberError::None, 8},
        {"19 digits: the 19th is dropped", "0.1234567890123456789", NumberError::None, 0.123456789012345678},
        {"dropped digits still move the point", "12345678901234567891234", NumberError::None, 1.23456789012345678e22},
        {"dropped digits are not rounded", "9999999999999999999", NumberError::None, 9.99999999999999999e18},
        {"leading zeros are not significant", "0.0000000000000000000012345678901234567891", NumberError::None,
         1.23456789012345678e-21},
    });
}

// A number may be complete and the text still refused for what follows it. A second point is taken
// only while no digit has been read, so ".." is 0, but ".5." and "..5" are refused. A blank ends
// the digits of a radix constant, so the 2 in "&H1 2" is left over, while "1 000" is one number.
TEST(ParseNumber, RefusesTextThatIsNotOneNumber) {
    expect_cases({
        {"letters after the number", "12abc", NumberError::Refused, 0},
        {"comma", "1,5", NumberError::Refused, 0},
        {"second point after digits", "1..2", NumberError::Refused, 0},
        {"second point after a digit behind the point", ".5.", NumberError::Refused, 0},
        {"digits after a taken second point", "..5", NumberError::Refused, 0},
        {"blanks join digits, the letter refuses", "3 4x", NumberError::Refused, 0},
        {"two signs", "--5", NumberError::Refused, 0},
        {"second suffix", "12##", NumberError::Refused, 0},
        {"a control byte", "\x01", NumberError::Refused, 0},
        {"a byte above 127", "5\xe9", NumberError::Refused, 0},
        {"second exponent", "1e3e3", NumberError::Refused, 0},
        {"radix digit ends at a blank", "&H1 2", NumberError::Refused, 0},
        {"not an octal digit", "&8", NumberError::Refused, 0},
    });
}

TEST(ParseNumber, OverflowAndUnderflow) {
    // The smallest positive double, about 4.94E-324. 3E-324 is more than half of it and so rounds
    // up to it instead of to zero.
    const double kMinSubnormal = std::nextafter(0.0, 1.0);
    // The kept digits are held against the largest double itself, about 1.797693134862315708E308.
    // 179769313486231571 with 291 zeros is above it and overflows, though rounding to nearest
    // would still give DBL_MAX. With ...570814527 the cut to 18 digits leaves ...570, which is
    // below and passes. Of several faults in one text, a forbidden suffix comes first, then
    // overflow, then leftover text.
    expect_cases({
        {"beyond the double range", "1E400", NumberError::Overflow, 0},
        {"exponent beyond 32767", "1E99999999", NumberError::Overflow, 0},
        {"tiny mantissa, huge exponent", "0.0000001E32767", NumberError::Overflow, 0},
        {"many digits push it over", std::string(310, '9'), NumberError::Overflow, 0},
        {"just below the largest double rounds to it", "1.7976931348623157E308", NumberError::None, DBL_MAX},
        {"18 digits just above the largest double", "179769313486231571" + std::string(291, '0'), NumberError::Overflow, 0},
        {"the largest double cut to 18 digits is below it", "179769313486231570814527" + std::string(285, '0'),
         NumberError::None, DBL_MAX},
        {"below every subnormal", "1E-400", NumberError::None, 0.0},
        {"negative exponent beyond 32767", "1E-99999", NumberError::None, 0.0},
        {"an underflow keeps its sign", "-1E-400", NumberError::None, -0.0},
        {"subnormal", "4.9406564584124654E-324", NumberError::None, kMinSubnormal},
        {"subnormal times ten", "4.9406564584124654E-323", NumberError::None, 10 * kMinSubnormal},
        {"half the smallest subnormal and more rounds up", "3E-324", NumberError::None, kMinSubnormal},
        {"overflow followed by junk is still overflow", "1E400x", NumberError::Overflow, 0},
        {"a forbidden suffix comes before overflow", "1E400%", NumberError::TypeMismatch, 0},
        {"an allowed suffix then overflow", "1E400#", NumberError::Overflow, 0},
    });
}

// The suffix looks at how the number is written as well as at its value: a point or an exponent is
// refused even in "12.%" and "1E2%", which are whole. % takes -32768 to 32767 and & takes
// -2147483648 to 2147483647.
TEST(ParseNumber, TypeSuffixesWantIntegersInRange) {
    expect_cases({
        {"integer too large", "40000%", NumberError::TypeMismatch, 0},
        {"fraction", "1.5%", NumberError::TypeMismatch, 0},
        {"point even with an integer value", "12.%", NumberError::TypeMismatch, 0},
        {"exponent even with an integer value", "1E2%", NumberError::TypeMismatch, 0},
        {"no digit", "-%", NumberError::TypeMismatch, 0},
        {"one above the integer range", "32768%", NumberError::TypeMismatch, 0},
        {"one above the long range", "2147483648&", NumberError::TypeMismatch, 0},
        {"long with a point", "1.0&", NumberError::TypeMismatch, 0},
        {"type mismatch wins over junk after it", "1.5%x", NumberError::TypeMismatch, 0},
    });
}

// Values that fit 16 bits are read as signed 16-bit numbers: &HFFFF is 65535 - 65536 = -1. Larger
// ones are read as signed 32-bit numbers, so &H10000 stays 65536 and &HFFFFFFFF is -1.
TEST(ParseNumber, RadixConstants) {
    // A closing & keeps &HFFFF at 65535. The % test comes after the 16-bit reading, so &HFFFF% is
    // an allowed -1. In "&H&" the second ampersand is a suffix with no digit before it, hence the
    // type mismatch, though "&H" alone is 0. &O37777777777 is the largest 32-bit value; one more
    // overflows.
    expect_cases({
        {"hex upper", "&H1F", NumberError::None, 31},
        {"hex lower", "&h1f", NumberError::None, 31},
        {"octal without letter", "&17", NumberError::None, 15},
        {"octal with letter", "&O17", NumberError::None, 15},
        {"16-bit reading", "&HFFFF", NumberError::None, -1},
        {"16-bit lowest", "&H8000", NumberError::None, -32768},
        {"long suffix skips the 16-bit reading", "&HFFFF&", NumberError::None, 65535},
        {"upper half set", "&H10000", NumberError::None, 65536},
        {"32-bit reading", "&HFFFFFFFF", NumberError::None, -1},
        {"sign after the prefix", "&H-1F", NumberError::None, -31},
        {"integer suffix on a 16-bit reading", "&HFFFF%", NumberError::None, -1},
        {"integer suffix beyond 16 bits", "&H10000%", NumberError::TypeMismatch, 0},
        {"leading blanks, trailing blanks", "  &o777  ", NumberError::None, 511},
        {"leading zeros do not count against 32 bits", "&H000000001", NumberError::None, 1},
        // A prefix without digits reads as 0; more than 32 bits is Overflow.
        {"lone ampersand", "&", NumberError::None, 0.0},
        {"prefix without digits", "&H", NumberError::None, 0.0},
        {"octal prefix and sign without digits", "&O-", NumberError::None, 0.0},
        {"ampersand and blank", "& ", NumberError::None, 0.0},
        {"no digit and a long suffix", "&H&", NumberError::TypeMismatch, 0},
        {"hex beyond 32 bits", "&H100000000", NumberError::Overflow, 0},
        {"octal beyond 32 bits", "&O40000000000", NumberError::Overflow, 0},
        {"octal at 32 bits", "&O37777777777", NumberError::None, -1},
        {"beyond 32 bits with a forbidden suffix", "&H100000000%", NumberError::TypeMismatch, 0},
    });
}

// end is the index just past the number and its suffix, without trailing blanks: in "12 #  " the #
// has index 3, so end is 4. It is set for a refused text too, and for "12abc" it points at the a.
TEST(ParseNumber, EndsWhereTheNumberEnds) {
    EXPECT_EQ(parse_number("12 #  ").end, 4u);
    EXPECT_EQ(parse_number("12abc").end, 2u);
    EXPECT_EQ(parse_number("&H1F,").end, 4u);
}


// The decimal each number was read as, which --sweep adds up exactly: the
// plain texts' quick way and the full reader must give the same digits.
TEST(ParseNumber, GivesTheDecimalItReadTheValueAs) {
    // The value is digits times 10 to the power of exponent, with the sign held apart: "1.5e3" is
    // 15 and 3 - 1 = 2, while "1.50" stays 150 and -2.
    struct Row {
        const char* note;
        const char* text;
        std::uint64_t digits;
        int exponent;
        bool negative;
    };
    // Zero has one form only, 0 with exponent 0 and no minus, even for "-0.000e5" and for numbers
    // too small for a double. Radix constants are given after the signed reading, so &HFFFF is 1
    // with a minus.
    const Row rows[] = {
        {"a plain whole number", "25", 25, 0, false},
        {"plain decimals keep their trailing zeros", "1.50", 150, -2, false},
        {"leading zeros are no digits", "0.05", 5, -2, false},
        {"a plain negative", "-2.5", 25, -1, true},
        {"blanks inside", "- 2 .5", 25, -1, true},
        {"an exponent", "1.5e3", 15, 2, false},
        {"a D exponent", "1D-3", 1, -3, false},
        {"a suffix changes nothing", "0.1#", 1, -1, false},
        {"only the first 18 significant digits", "0.1234567890123456789", 123456789012345678, -18, false},
        {"digits after the 18th still move the point", "12345678901234567890", 123456789012345678, 2, false},
        {"an exponent far below the doubles is zero", "1e-99999", 0, 0, false},
        {"zero, however written", "-0.000e5", 0, 0, false},
        {"below every double is zero", "1e-400", 0, 0, false},
        {"a subnormal keeps its digits", "4e-320", 4, -320, false},
        {"a radix constant is its integer", "&H10", 16, 0, false},
        {"a negative radix constant", "&HFFFF", 1, 0, true},
        {"a 32-bit radix constant", "&H80000000", 2147483648u, 0, true},
    };
    for (const Row& row : rows) {
        const console::ParsedNumber parsed = parse_number(row.text);
        // Stops at an error, since the decimal means something only for a number that was read.
        ASSERT_EQ(parsed.error, NumberError::None) << row.note;
        EXPECT_EQ(parsed.written.digits, row.digits) << row.note;
        EXPECT_EQ(parsed.written.exponent, row.exponent) << row.note;
        EXPECT_EQ(parsed.written.negative, row.negative) << row.note;
        if (row.digits != 0 && row.text[0] != '&') {
            // Writes the decimal out again, such as "150e-2" for "1.50", so that strtod must
            // arrive at the very double parse_number gave. This ties the two results to each other
            // and not only to the table.
            const std::string decimal = (row.negative ? "-" : "") + std::to_string(row.digits) + "e" +
                                        std::to_string(row.exponent);
            EXPECT_TRUE(same_bits(parsed.value, std::strtod(decimal.c_str(), nullptr))) << row.note;
        }
    }
}
// --- read_number on a fake screen.

struct Entry : fakes::FakeConsole {
    // The viewport is rows 6 to 24 as in the line editor's tests, and the first prompt appears on
    // row 6.
    Entry() {
        console::start_run(console);
        console::set_view(console, 6, 24);
    }
    std::string row(int r) { return display.text(r); }
};

// The text may have at most 80 bytes; with more, the unsigned subtraction would wrap round to a
// huge count.
std::string padded(std::string text) { return text + std::string(80 - text.size(), ' '); }

// A refused entry stays on its row, with a blank row under it. Overflow and type mismatch name
// themselves before "Redo from start"; a text that is no number gets that row alone. The new
// prompt then starts in column 1.
TEST(ReadNumber, RefusalsLeaveTheirRowsAndAskAgainAtColumnOne) {
    struct Row {
        const char* note;
        std::string typed;
        std::vector<std::string> rows;  // from row 6 on
    };
    const std::vector<Row> rows = {
        {"not a number", "12abc", {"? 12abc", "", "Redo from start", "? 7"}},
        {"overflow", "1E400", {"? 1E400", "", "Overflow", "Redo from start", "? 7"}},
        {"type mismatch", "40000%", {"? 40000%", "", "Type mismatch", "Redo from start", "? 7"}},
    };
    for (const Row& row : rows) {
        Entry entry;
        entry.keys.type(row.typed + "\r");
        // The second answer is kept apart from the refused text and its Enter, which are typed at
        // the start.
        entry.keys.later.push_back({'7', 0});
        entry.keys.later.push_back({13, 28});
        EXPECT_EQ(console::read_number(entry.console, ""), 7) << row.note;
        for (std::size_t i = 0; i < row.rows.size(); ++i)
            EXPECT_EQ(entry.row(6 + static_cast<int>(i)), padded(row.rows[i])) << row.note << ", row " << 6 + i;
        // The cursor ends on the row after the accepted entry: with four rows from row 6 that is
        // row 10, with five it is row 11.
        EXPECT_EQ(entry.console.screen.cursorRow, 6 + static_cast<int>(row.rows.size())) << row.note;
        EXPECT_EQ(entry.console.screen.cursorColumn, 1) << row.note;
        EXPECT_FALSE(entry.console.run.errorTrap) << row.note << ": the trap is let go";
    }
}

// The 59 dots and "? " fill columns 1 to 61, so 19 of the 25 digits fit on row 6 and 6 go on to
// row 7. Enter is pressed on row 6, yet the number is read from the whole line.
TEST(ReadNumber, EnterOnTheFirstRowOfAWrappedEntryEndsThatRow) {
    Entry entry;
    console::put_text(entry.console, std::string(59, '.'), console::ItemSep::Join);
    entry.keys.type(std::string(25, '1'));
    // Home has no text byte, so it is put into the queue as a KeyPress instead of going through
    // type().
    entry.keys.pending.push_back({0, 71});  // Home
    entry.keys.pending.push_back({13, 28});
    EXPECT_EQ(console::read_number(entry.console, ""), 1111111111111111111111111.0);
    EXPECT_EQ(entry.console.screen.cursorRow, 7) << "the next output starts on the continuation row";
    EXPECT_EQ(entry.console.screen.cursorColumn, 1);
}

// Four rows are written from row 24: the entry, a blank one, the message and the new prompt. The
// Enter after the last scrolls once more, so the first ends on row 20 and the cursor is back on
// row 24. The label is not printed again with the second prompt.
TEST(ReadNumber, RefusalRowsScrollTheViewportAtItsBottom) {
    Entry entry;
    entry.console.screen.cursorRow = 24;
    entry.keys.type("x\r");
    entry.keys.later.push_back({'1', 0});
    entry.keys.later.push_back({13, 28});
    console::put_text(entry.console, "LABEL ", console::ItemSep::Join);
    EXPECT_EQ(console::read_number(entry.console, ""), 1);
    // Brings the display up to date with the screen before its rows are read.
    console::present(entry.console);
    EXPECT_EQ(entry.row(20), padded("LABEL ? x"));
    EXPECT_EQ(entry.row(21), padded(""));
    EXPECT_EQ(entry.row(22), padded("Redo from start"));
    EXPECT_EQ(entry.row(23), padded("? 1"));
    EXPECT_EQ(entry.console.screen.cursorRow, 24);
}

}  // namespace
