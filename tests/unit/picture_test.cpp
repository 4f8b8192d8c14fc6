// Numeric pictures: scanning, the 16-digit decimal form, half-up rounding,
// the field layouts (fixed, "%" overflow, exponent) and whole picture lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <functional>
#include <optional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "console/run/output.hpp"
#include "console/run/picture.hpp"
#include "fakes.hpp"

namespace {

using console::DecimalForm;
using console::NumericPicture;
using console::PictureError;

// The three field shapes that every figure of the planner is written through.
constexpr std::string_view kMoneyField = "############,.##";
// Widths matter throughout the tables. A field is as wide as its integer positions, its point and
// its decimals together, and a comma counts as an integer position. So the money field is 13 + 1 +
// 2 = 16 wide, the rate field 2 + 1 + 5 = 8 and the years field 2 + 1 + 2 = 5.
constexpr std::string_view kRateField = "##.#####";
constexpr std::string_view kYearsField = "##.##";

enum class Shape { Money, Rate, Years };

// Goes through scan_picture rather than filling in a NumericPicture by hand, so the formatting
// tests use the same pictures that real text yields. The scan's error is not looked at here. That
// is enough for these constants, each of which is one field of legal width with no text around it.
NumericPicture shape_picture(Shape shape) {
    switch (shape) {
    case Shape::Money:
        return console::scan_picture(kMoneyField).picture;
    case Shape::Rate:
        return console::scan_picture(kRateField).picture;
    case Shape::Years:
        return console::scan_picture(kYearsField).picture;
    }
    // Reached only by a value outside the enumerators. With no default case in the switch, a
    // compiler can still warn when a new Shape is left unhandled.
    return {};
}

// Builds reference text without the formatter under test and without any locale. to_chars writes
// no terminating zero, so the string's length comes from the returned end pointer. The 24
// characters are enough for the longest 64-bit value, which takes 20 with its sign.
std::string decimal_text(long value) {
    std::array<char, 24> buffer{};
    const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), written.ptr);
}

// The RunError number that an action raises with the error trap held.
std::optional<std::uint16_t> run_error_of(const std::function<void()>& action) {
    // Only a RunError is turned into a result. Any other exception passes through and fails the
    // calling test, so it can't be mistaken for a refused picture.
    try {
        action();
    } catch (const console::RunError& error) {
        return error.number;
    }
    // An empty result means that the action ran to its end, which the tables use to mark an
    // accepted text.
    return std::nullopt;
}

// The expected field is `blanks` spaces followed by `then`. Keeping them apart lets a row state
// the padding as a number: 1,234,567.89 takes 12 of the 16 money positions, so its row says 4.
struct FieldCase {
    double value;
    Shape shape;
    int blanks;
    std::string then;
    const char* note;
};

// These rows pin down when each layout is chosen. Text up to four positions too wide is written in
// full after "%", and from five on the exponent form takes over. 1,234,567,890,123.45 has 20
// characters against 16, four over, and stays in full. 12,345,678,901,234.50 has 21, five over,
// and turns into the exponent form. There one integer position goes to the sign and the rest hold
// mantissa digits: 12 for money, 1 for rate and years.
TEST(FormatField, PlannerShapesGiveTheExpectedFieldText) {
    const std::vector<FieldCase> cases = {
        {1234567.891, Shape::Money, 4, "1,234,567.89", "money: commas, two decimals, rounded down"},
        {0, Shape::Money, 12, "0.00", "money: zero has a leading 0"},
        {-1234.5, Shape::Money, 7, "-1,234.50", "money: the sign stands right before the first digit"},
        {0.5, Shape::Money, 12, "0.50", "money: below 1 shows a 0 before the point"},
        {-0.5, Shape::Money, 11, "-0.50", "money: negative below 1 keeps sign and 0"},
        {0.004, Shape::Money, 12, "0.00", "money: rounds down to zero"},
        {-0.004, Shape::Money, 11, "-0.00", "money: negative rounding to zero keeps its sign"},
        {1234.565, Shape::Money, 8, "1,234.57", "money: half up on the 16-digit form"},
        {999.995, Shape::Money, 8, "1,000.00", "money: carry through every digit adds a comma"},
        {9999999999.99, Shape::Money, 0, "9,999,999,999.99", "money: exactly fills the field"},
        {-999999999.99, Shape::Money, 1, "-999,999,999.99", "money: sign and commas fill all but one"},
        {9999999999.995, Shape::Money, 0, "%10,000,000,000.00", "money: a carry makes it one too wide"},
        {12345678901.234, Shape::Money, 0, "%12,345,678,901.23", "money: one position too wide"},
        {-1234567890.5, Shape::Money, 0, "%-1,234,567,890.50", "money: the sign makes it one too wide"},
        {1234567890123.45, Shape::Money, 0, "%1,234,567,890,123.45", "money: four too wide is still in full"},
        {12345678901234.5, Shape::Money, 0, "% 123456789012.35D+02", "money: five too wide is the exponent form"},
        {1e15, Shape::Money, 0, "% 100000000000.00D+04", "money: exponent form of a power of ten"},
        {1e20, Shape::Money, 0, "% 100000000000.00D+09", "money: exponent 9"},
        {-1e20, Shape::Money, 0, "%-100000000000.00D+09", "money: negative exponent form"},
        {1e120, Shape::Money, 0, "% 100000000000.00D+%9", "money: exponent 109 shows % and its units digit"},
        {1e300, Shape::Money, 0, "% 100000000000.00D+%9", "money: exponent 289 shows % and its units digit"},
        {8, Shape::Rate, 1, "8.00000", "rate: one digit, one blank"},
        {12.5, Shape::Rate, 0, "12.50000", "rate: fills the field"},
        {0.5, Shape::Rate, 1, "0.50000", "rate: leading 0"},
        {-5, Shape::Rate, 0, "-5.00000", "rate: sign takes the spare position"},
        {99.999994, Shape::Rate, 0, "99.99999", "rate: rounds down just below the carry"},
        {99.999995, Shape::Rate, 0, "%100.00000", "rate: the carry makes it one too wide"},
        {100, Shape::Rate, 0, "%100.00000", "rate: three digits overflow by one"},
        {-10, Shape::Rate, 0, "%-10.00000", "rate: the sign overflows by one"},
        {0.000005, Shape::Rate, 1, "0.00001", "rate: the fifth decimal rounds up from the 16-digit form"},
        {1000000, Shape::Rate, 0, "% 1.00000D+06", "rate: exponent form"},
        {1234567.1234567, Shape::Rate, 0, "% 1.23457D+06", "rate: exponent form rounds its mantissa"},
        {-1000000, Shape::Rate, 0, "%-1.00000D+06", "rate: negative exponent form"},
        {25, Shape::Years, 0, "25.00", "years: fills the field"},
        {10, Shape::Years, 0, "10.00", "years: trailing zero of the integer part"},
        {5, Shape::Years, 1, "5.00", "years: one digit, one blank"},
        {0, Shape::Years, 1, "0.00", "years: zero"},
        {-0.5, Shape::Years, 0, "-0.50", "years: sign and leading 0 fill the integer positions"},
        {2.675, Shape::Years, 1, "2.68", "years: binary value below the tie still rounds up"},
        {0.125, Shape::Years, 1, "0.13", "years: exact tie rounds up"},
        {1.005, Shape::Years, 1, "1.01", "years: binary value below the tie still rounds up"},
        {-9.995, Shape::Years, 0, "-9.99", "years: its 16-digit form is 9.994999999999999"},
        {99.996, Shape::Years, 0, "%100.00", "years: the carry overflows by one"},
        {123.4, Shape::Years, 0, "%123.40", "years: overflow by one"},
        {100000, Shape::Years, 0, "%100000.00", "years: overflow by four is in full"},
        {1234567, Shape::Years, 0, "% 1.23D+06", "years: overflow by five is the exponent form"},
        {1234567.891, Shape::Years, 0, "% 1.23D+06", "years: exponent form drops the fraction"},
        {-1234567, Shape::Years, 0, "%-1.23D+06", "years: negative exponent form"},
    };
    for (const FieldCase& row : cases) {
        const std::string expected = std::string(static_cast<std::size_t>(row.blanks), ' ') + row.then;
        EXPECT_EQ(console::format_field(shape_picture(row.shape), row.value), expected) << row.note;
    }
}

// Rounding comes before the width is judged. 9999999999999.996 cut to two decimals would be 20
// characters, four too wide, but it rounds to 10,000,000,000,000.00, which is 21, so the exponent
// form applies. That form starts again from the unrounded digits: 1234564.9999995 gives 1.23456,
// while rounding the already rounded 1234565.00000 would give 1.23457.
TEST(FormatField, OtherCarriesAndSignsAtTheEdges) {
    const std::vector<FieldCase> cases = {
        {9999999.999, Shape::Money, 3, "10,000,000.00", "carry through all ten digits gives a new comma group"},
        {9999999999.994, Shape::Money, 0, "9,999,999,999.99", "just below the carry still fits"},
        {-0.005, Shape::Money, 11, "-0.01", "negative half rounds away from zero"},
        {-0.0049, Shape::Years, 0, "-0.00", "tiny negative value keeps its sign"},
        {-0.0004, Shape::Years, 0, "-0.00", "negative value far below the last place keeps its sign"},
        {-0.0, Shape::Years, 1, "0.00", "negative zero is written as zero"},
        {5e-324, Shape::Money, 12, "0.00", "smallest positive double"},
        {1.7976931348623157e308, Shape::Money, 0, "% 179769313486.23D+%7", "largest double: exponent 297"},
        {999999999999.995, Shape::Money, 0, "%1,000,000,000,000.00", "carry to thirteen digits: overflow by four"},
        {9999999999999.996, Shape::Money, 0, "% 100000000000.00D+02",
         "a carry in the fixed form tips it into the exponent form"},
        {-99999999999.99, Shape::Money, 0, "%-99,999,999,999.99", "sign and commas need 15 of 13 positions"},
        {999999.5, Shape::Rate, 0, "%999999.50000", "overflow by four, the widest full form"},
        {9999995, Shape::Rate, 0, "% 1.00000D+07", "mantissa carry raises the exponent"},
        {1234564.9999995, Shape::Rate, 0, "% 1.23456D+06",
         "the exponent form rounds the 16-digit form once, not the fixed form's rounding again"},
        {-99.996, Shape::Years, 0, "%-100.00", "negative carry overflows by two"},
        {1e98, Shape::Years, 0, "% 1.00D+98", "exponent 98 keeps two digits"},
        {1e99, Shape::Years, 0, "% 1.00D+99", "exponent 99 keeps two digits"},
        {1e100, Shape::Years, 0, "% 1.00D+%0", "exponent 100 shows only its units digit"},
    };
    for (const FieldCase& row : cases) {
        const std::string expected = std::string(static_cast<std::size_t>(row.blanks), ' ') + row.then;
        EXPECT_EQ(console::format_field(shape_picture(row.shape), row.value), expected) << row.note;
    }
}

// Here the text is spelled out whole, leading blanks included, because each row brings its own
// field and so its own width.
struct OtherShapeCase {
    std::string_view field;
    double value;
    std::string text;
    const char* note;
};

// Fields the planner does not use, where the integer positions leave no room
// for the leading 0 or the sign.
TEST(FormatField, NarrowFieldsOfOtherShapes) {
    // The sign has first claim on an integer position, and the leading 0 is written only if one is
    // still free. With "#.##", 0.5 has room for the 0, but -0.5 uses the single position for its
    // sign. With ".##" even the sign has no place, so "-.50" is four characters in a field of
    // three and gets the "%".
    const std::vector<OtherShapeCase> cases = {
        {"#.##", 0.5, "0.50", "one position takes the leading 0"},
        {"#.##", -0.5, "-.50", "the sign takes the only position: no leading 0"},
        {".##", 0.5, ".50", "no integer position: no leading 0"},
        {".##", -0.5, "%-.50", "no position for the sign: overflow by one"},
        {"###", 12.5, " 13", "no point: rounds to a whole number"},
        {"###", -0.4, " -0", "no point: negative rounding to zero keeps its sign"},
        {"##,##", 1234.5, "1,235", "grouping in a small field"},
        {"#", 123456, "% 1D+05", "no decimals and one position: one mantissa digit all the same"},
    };
    for (const OtherShapeCase& row : cases) {
        const console::PictureScan scan = console::scan_picture(row.field);
        EXPECT_EQ(scan.error, PictureError::None) << row.note;
        // Skips just this row when its field doesn't scan, so that the remaining rows are still
        // tested. An ASSERT would leave the whole test.
        if (scan.error != PictureError::None) continue;
        EXPECT_EQ(console::format_field(scan.picture, row.value), row.text) << row.note;
    }
}

// The years shape over every thousandth from -99.999 to 99.999, every
// cent among them: the expected text comes from integer arithmetic alone.
// Exact ties (a last digit 5) are left out: whether they round up depends on
// the 16th significant digit of the double (99.695 is 99.69499999999999),
// which the table above covers.
TEST(FormatField, YearsShapeMatchesIntegerReferenceForEveryThousandth) {
    const NumericPicture years = shape_picture(Shape::Years);
    // Mismatches are counted instead of being reported one by one, since a single rounding mistake
    // could otherwise print many thousands of failures.
    int mismatches = 0;
    for (long thousandths = -99999; thousandths <= 99999; ++thousandths) {
        const bool negative = thousandths < 0;
        const long magnitude = negative ? -thousandths : thousandths;
        // The last digit of the thousandths is the one that rounding to cents drops, so a 5 there
        // is the exact tie.
        if (magnitude % 10 == 5) continue;
        // Rounds half up in whole numbers: 99996 thousandths give 100001 / 10 = 10000 cents, which
        // is 100.00. Working on the magnitude makes negative values round away from zero in the
        // same way.
        const long cents = (magnitude + 5) / 10;
        // Adding 100 and cutting off the first digit keeps the zero in front of small fractions: 5
        // cents become 105 and then "05".
        const std::string fraction = decimal_text(100 + cents % 100).substr(1);
        // The sign comes from the thousandths and not from the rounded cents, so -0.004 is
        // expected as "-0.00" although its cents are 0.
        std::string text = (negative ? "-" : "") + decimal_text(cents / 100) + "." + fraction;
        // 5 is the width of the years field. The longest text in this range is "-100.00", two too
        // wide, so the reference never needs the exponent form.
        text = text.size() > 5 ? "%" + text : std::string(5 - text.size(), ' ') + text;
        // Both operands are exact, so the division yields the double nearest to the decimal value,
        // the same one that a literal such as 1.234 would give.
        const double value = static_cast<double>(thousandths) / 1000.0;
        const std::string got = console::format_field(years, value);
        // The order of the two conditions matters: the counter goes up only on a mismatch, and it
        // keeps counting after the tenth, when the messages stop.
        if (got != text && ++mismatches <= 10) ADD_FAILURE() << value << ": got '" << got << "', want '" << text << "'";
    }
    // Gives the full number of mismatches, including those past the first ten that were not
    // printed.
    EXPECT_EQ(mismatches, 0);
}

// Amounts of every length from 1 to 13 integer digits in the money shape,
// with commas inserted from the right; from 11 digits on the commas make them
// too wide and they are written in full after a "%".
TEST(FormatField, MoneyShapeGroupsAmountsOfEveryLength) {
    // Thirteen digits is the longest amount this reference can describe: with four commas and
    // ".25" it has 20 characters, four over the field. A fourteenth digit would make it five over
    // and call for the exponent form.
    const NumericPicture money = shape_picture(Shape::Money);
    int mismatches = 0;
    long first = 1;
    for (int length = 1; length <= 13; ++length, first *= 10) {
        // Each length has 9 * first amounts, so this step takes roughly a thousand samples of the
        // long ones. For one to three digits the division gives 0, and the lower bound of 1 makes
        // the loop try every amount.
        const long step = std::max(1L, 9 * first / 997);
        for (long amount = first; amount < first * 10; amount += step) {
            std::string grouped = decimal_text(amount);
            // Working from the right keeps the positions further left valid after each insertion:
            // 1234567 becomes 1234,567 and then 1,234,567. Stopping at 0 avoids a comma in front
            // of 123456.
            for (int at = static_cast<int>(grouped.size()) - 3; at > 0; at -= 3)
                grouped.insert(static_cast<std::size_t>(at), ",");
            const std::string text = grouped + ".25";
            // 16 is the width of the money field. Ten digits with three commas and ".25" fill it
            // exactly; eleven digits make 17 characters and bring the "%".
            const std::string want = text.size() > 16 ? "%" + text : std::string(16 - text.size(), ' ') + text;
            // A quarter is exact in binary and these amounts leave room for it in a double, so no
            // rounding takes part and only the grouping and the width are tested.
            const std::string got = console::format_field(money, static_cast<double>(amount) + 0.25);
            if (got != want && ++mismatches <= 10)
                ADD_FAILURE() << amount << ": got '" << got << "', want '" << want << "'";
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// A DecimalForm is a sign, its digits and the place of the point, read as 0.digits times ten to
// that place. So {"1234567891", 7} is 1234567.891 and {"5", -1} is 0.05.
struct FormCase {
    double value;
    DecimalForm form;
    const char* note;
};

// The conversion rounds the exact binary value to 16 digits, which decides later ties. 2.675 is
// stored slightly low, but the error lies beyond the 16th digit and it becomes 2675, a true tie
// that rounds up. For 9.995 the error reaches the 16th digit, giving 9.994999999999999, which
// rounds down to 9.99.
TEST(ToDecimalForm, SixteenCorrectlyRoundedDigitsWithoutTrailingZeros) {
    const std::vector<FormCase> cases = {
        {1234567.891, {false, "1234567891", 7}, "digits and point"},
        {0.05, {false, "5", -1}, "point left of the first digit"},
        {1e20, {false, "1", 21}, "trailing zeros dropped"},
        {0.0, {false, "0", 0}, "zero"},
        {-0.0, {false, "0", 0}, "negative zero is positive zero"},
        {-1234.5, {true, "12345", 4}, "sign"},
        {2.675, {false, "2675", 1}, "binary error below the 16th digit disappears"},
        {-9.995, {true, "9994999999999999", 1}, "binary error at the 16th digit stays"},
        {0.1 + 0.2, {false, "3", 0}, "the 17th digit is rounded away"},
        {2.0 / 3.0, {false, "6666666666666666", 0}, "rounded from the exact binary value"},
        {1.0 / 3.0, {false, "3333333333333333", 0}, "sixteen digits at most"},
        {1.7976931348623157e308, {false, "1797693134862316", 309}, "largest double"},
        {5e-324, {false, "4940656458412465", -323}, "smallest subnormal"},
        {9007199254740993.0, {false, "9007199254740992", 16}, "an integer the double cannot hold"},
    };
    for (const FormCase& row : cases) EXPECT_EQ(console::to_decimal_form(row.value), row.form) << row.note;
}

// `k` is how many digits to keep, counted from the first one in the form. It may be zero or
// negative when the place to round at lies left of that digit.
struct RoundCase {
    DecimalForm form;
    int k;
    DecimalForm rounded;
    const char* note;
};

// Keeping two decimals means k = point + 2. For 0.005, which is {"5", -2}, that is k = 0: the 5 is
// the first dropped digit and rounds up to {"1", -1}, or 0.01. For -0.0049 k is also 0, but the
// dropped digit is a 4, so zero is left with its sign. This is where a field text such as "-0.00"
// gets its minus.
TEST(RoundToDigits, HalfUpOnTheDecimalDigits) {
    const std::vector<RoundCase> cases = {
        {{false, "12345", 3}, 5, {false, "12345", 3}, "k equal to the digit count changes nothing"},
        {{false, "12345", 3}, 9, {false, "12345", 3}, "k above the digit count changes nothing"},
        {{false, "12345", 3}, 4, {false, "1235", 3}, "a dropped 5 rounds up"},
        {{false, "12344", 3}, 4, {false, "1234", 3}, "a dropped 4 rounds down"},
        {{false, "12349", 3}, 4, {false, "1235", 3}, "a dropped 9 rounds up"},
        {{false, "1249999", 3}, 2, {false, "12", 3}, "only the first dropped digit decides"},
        {{false, "12951", 3}, 3, {false, "13", 3}, "a carry leaves trailing zeros, which are dropped"},
        {{false, "99995", 3}, 4, {false, "1", 4}, "a carry out of the first digit moves the point"},
        {{true, "999", 0}, 2, {true, "1", 1}, "a negative carry keeps the sign"},
        {{false, "5", -2}, 0, {false, "1", -1}, "k = 0 rounding up gives 1 one place higher"},
        {{true, "49", -2}, 0, {true, "0", 0}, "k = 0 rounding down gives zero with its sign"},
        {{true, "9", -5}, -3, {true, "0", 0}, "negative k gives zero with its sign"},
        {{false, "0", 0}, 0, {false, "0", 0}, "zero stays zero"},
    };
    for (const RoundCase& row : cases) EXPECT_EQ(console::round_to_digits(row.form, row.k), row.rounded) << row.note;
}

// The picture's values stand in the order prefix, integer positions, grouping, point, decimals,
// suffix.
struct ScanCase {
    std::string text;
    NumericPicture picture;
    PictureError error;
    const char* note;
};

// A field starts at a "#" or at a point directly followed by one, which is why the point in "a.
// b##" stays in the prefix. Commas belong to it only before the point. A field that is too wide is
// still split completely, so the error can be told apart from a text with no field, whose prefix
// is the entire text.
TEST(ScanPicture, SplitsPrefixFieldAndSuffix) {
    // These two sit on either side of the limit: 16 + 1 + 7 = 24 and 17 + 1 + 7 = 25. The point
    // counts towards the width.
    const std::string wide24 = std::string(16, '#') + "." + std::string(7, '#');
    const std::string wide25 = std::string(17, '#') + "." + std::string(7, '#');
    const std::vector<ScanCase> cases = {
        {"Total =  $############,.##", {"Total =  $", 13, true, true, 2, ""}, PictureError::None,
         "money shape after a literal $"},
        {"Rate =   ##.##### %", {"Rate =   ", 2, false, true, 5, " %"}, PictureError::None, "rate shape and suffix"},
        {"Sum .## end", {"Sum ", 0, false, true, 2, " end"}, PictureError::None,
         "a point followed by # starts a field"},
        {"a. b##", {"a. b", 2, false, false, 0, ""}, PictureError::None, "a point without # after it is literal"},
        {"#,#,#x", {"", 5, true, false, 0, "x"}, PictureError::None, "each comma is one integer position"},
        {"##.,#", {"", 2, false, true, 0, ",#"}, PictureError::None, "a comma after the point ends the field"},
        {"##.##.##", {"", 2, false, true, 2, ".##"}, PictureError::None, "only one field; the rest is suffix"},
        {"$$##", {"$$", 2, false, false, 0, ""}, PictureError::None, "dollar signs stay literal"},
        {wide24, {"", 16, false, true, 7, ""}, PictureError::None, "a field of exactly 24 is accepted"},
        {"no field here.", {"no field here.", 0, false, false, 0, ""}, PictureError::NoField,
         "no field: the whole text is prefix"},
        {"", {"", 0, false, false, 0, ""}, PictureError::NoField, "an empty text has no field"},
        {"w " + wide25 + " s", {"w ", 17, false, true, 7, " s"}, PictureError::FieldTooWide,
         "a field of 25 is refused"},
    };
    // The members are compared one at a time so that a failure shows which part of the split went
    // wrong.
    for (const ScanCase& row : cases) {
        const console::PictureScan scan = console::scan_picture(row.text);
        EXPECT_EQ(scan.error, row.error) << row.note;
        EXPECT_EQ(scan.picture.prefix, row.picture.prefix) << row.note;
        EXPECT_EQ(scan.picture.integerPositions, row.picture.integerPositions) << row.note;
        EXPECT_EQ(scan.picture.grouping, row.picture.grouping) << row.note;
        EXPECT_EQ(scan.picture.hasPoint, row.picture.hasPoint) << row.note;
        EXPECT_EQ(scan.picture.decimals, row.picture.decimals) << row.note;
        EXPECT_EQ(scan.picture.suffix, row.picture.suffix) << row.note;
    }
}

// Both scan errors, no field and a field too wide, come out of parse_picture as the same run error
// number. The split itself is covered by the scan test, so the result is ignored here.
TEST(ParsePicture, RefusesMissingAndTooWideFields) {
    struct Case {
        std::string text;
        std::optional<std::uint16_t> error;
        const char* note;
    };
    const std::vector<Case> cases = {
        {std::string(16, '#') + "." + std::string(7, '#'), std::nullopt, "24 wide is accepted"},
        {std::string(24, '#'), std::nullopt, "24 integer positions are accepted"},
        {std::string(25, '#'), console::kIllegalFunctionCall, "25 wide is refused"},
        {std::string(17, '#') + "." + std::string(7, '#'), console::kIllegalFunctionCall, "25 with a point is refused"},
        {"", console::kIllegalFunctionCall, "an empty text is refused"},
        {"only text", console::kIllegalFunctionCall, "a text without a field is refused"},
    };
    for (const Case& row : cases) {
        // A new console for each row keeps an error or the trap setting from carrying over into
        // the next.
        fakes::FakeConsole fc;
        fc.console.run.errorTrap = true;
        EXPECT_EQ(run_error_of([&] { console::parse_picture(fc.console, row.text); }), row.error) << row.note;
    }
}

// A picture line on the screen, at row 14 of the dialogue's viewport.
struct LineCase {
    // Holds the whole picture with its literal text, while `line` is what should be written,
    // without the blanks that fill the rest of the row.
    std::string picture;
    double value;
    std::string line;
    const char* note;
};

// A line's length follows the field text and not the picture: a field that overflows pushes the
// suffix to the right. At rate 100 the field grows from 8 to 10 characters and the line from 60 to
// 62.
TEST(PutPicture, WritesWholeLinesOnTheScreen) {
    const std::string resultPicture = "      Monthly Test Figure       =  $" + std::string(kMoneyField);
    const std::string ratePicture =
        "      Test Rate                    =              " + std::string(kRateField) + " %";
    const std::string yearsPicture =
        "      Test Duration                =              " + std::string(kYearsField) + " Years";
    // The sizes guard the offsets used below. The money field starts after 36 characters (52 -
    // 16), the other two after 50 (60 - 8 - 2 and 61 - 5 - 6), so an edited label fails here
    // instead of giving misleading expected lines.
    ASSERT_EQ(resultPicture.size(), 52u);
    ASSERT_EQ(ratePicture.size(), 60u);
    ASSERT_EQ(yearsPicture.size(), 61u);
    const std::vector<LineCase> cases = {
        {resultPicture, 1234567.891, resultPicture.substr(0, 36) + "    1,234,567.89",
         "result line: 52 characters, as long as its picture"},
        {ratePicture, 8, ratePicture.substr(0, 50) + " 8.00000 %", "rate 8: 60 characters"},
        {ratePicture, 100, ratePicture.substr(0, 50) + "%100.00000 %", "rate 100: the line grows to 62"},
        {yearsPicture, 25, yearsPicture.substr(0, 50) + "25.00 Years", "years 25: 61 characters"},
        {yearsPicture, 1234567, yearsPicture.substr(0, 50) + "% 1.23D+06 Years", "exponent form: 66 characters"},
    };
    for (const LineCase& row : cases) {
        fakes::FakeConsole fc;
        fc.console.screen.view = {6, 24};
        fc.console.screen.cursorRow = 14;
        console::put_picture(fc.console, row.picture, row.value);
        // The picture is presented before the display is read, because the checks below look at
        // the display and not at the screen state.
        console::present(fc.console);
        // Comparing the full 80 columns also shows that nothing was written after the suffix.
        const std::string blanks(80 - row.line.size(), ' ');
        EXPECT_EQ(fc.display.text(14), row.line + blanks) << row.note;
        // The picture ends its own line, so the cursor stands at the start of the next row.
        EXPECT_EQ(fc.console.screen.cursorRow, 15) << row.note;
        EXPECT_EQ(fc.console.screen.cursorColumn, 1) << row.note;
        EXPECT_EQ(fc.console.current, &fc.console.screenChannel) << row.note;
    }
}

// A report line on the printer: its bytes, then CR LF, and the screen is
// the current channel again.
TEST(PutPicture, WritesWholeLinesOnThePrinter) {
    // The same rate picture as in the screen test, so both channels are held to the same field
    // text.
    const std::string ratePicture =
        "      Test Rate                    =              " + std::string(kRateField) + " %";
    ASSERT_EQ(ratePicture.size(), 60u);
    const std::vector<LineCase> cases = {
        {ratePicture, 8, ratePicture.substr(0, 50) + " 8.00000 %", "rate 8: 60 characters"},
        {ratePicture, 100, ratePicture.substr(0, 50) + "%100.00000 %", "rate 100: the line grows to 62"},
        {ratePicture, -0.000004, ratePicture.substr(0, 50) + "-0.00000 %", "a negative rate rounding to zero"},
    };
    for (const LineCase& row : cases) {
        fakes::FakeConsole fc;
        // The printer is selected anew for every picture, as the checks below expect the screen to
        // be current again after just one.
        console::select_printer(fc.console);
        console::put_picture(fc.console, row.picture, row.value);
        EXPECT_EQ(fc.printer.bytes, row.line + "\r\n") << row.note;
        // The printer counts its columns from 0, while the screen's cursor counts from 1.
        EXPECT_EQ(fc.console.printer.column(), 0) << row.note;
        EXPECT_EQ(fc.console.current, &fc.console.screenChannel) << row.note;
        EXPECT_EQ(fc.console.screen.cursorRow, 1) << row.note << " (nothing on the screen)";
        EXPECT_EQ(fc.console.screen.cursorColumn, 1) << row.note << " (nothing on the screen)";
    }
}

// The picture fills in to 28 characters. From column 60, 21 of them fit in the row and 7 go to the
// next one. The line end then moves the cursor from row 11 to row 12.
TEST(PutPicture, MakesNoFitCheckBeforeItsBytes) {
    fakes::FakeConsole fc;
    fc.console.screen.view = {6, 24};
    fc.console.screen.cursorRow = 10;
    fc.console.screen.cursorColumn = 60;
    // 21 columns are left: a text item would start a new row, a picture goes on.
    console::put_picture(fc.console, "Figure is now ##.## and done", 5);
    console::present(fc.console);
    EXPECT_EQ(fc.display.text(10, 60), "Figure is now  5.00 a") << "the picture starts where the cursor stood";
    EXPECT_EQ(fc.display.text(11, 1, 8), "nd done ") << "and wraps like any byte output";
    EXPECT_EQ(fc.console.screen.cursorRow, 12);
    EXPECT_EQ(fc.console.screen.cursorColumn, 1);
}

// Text is written as the picture is worked through, so the part before the error stays on the
// screen. With a field that is too wide neither the field nor the suffix appears.
TEST(PutPicture, WritesWhatComesBeforeTheErrorOfABadPicture) {
    struct Case {
        std::string picture;
        std::string written;
        const char* note;
    };
    const std::vector<Case> cases = {
        {"Nothing to fill in.", "Nothing to fill in.", "no field: the whole text is written first"},
        {"", "", "an empty text writes nothing"},
        {"Wide " + std::string(25, '#') + " tail", "Wide ", "too wide: only the prefix is written"},
    };
    for (const Case& row : cases) {
        fakes::FakeConsole fc;
        fc.console.run.errorTrap = true;
        fc.console.screen.cursorRow = 8;
        fc.console.screen.cursorColumn = 3;
        const auto error = run_error_of([&] { console::put_picture(fc.console, row.picture, 1.0); });
        EXPECT_EQ(error, std::optional<std::uint16_t>(console::kIllegalFunctionCall)) << row.note;
        console::present(fc.console);
        // The row is read from column 3, so 78 columns remain for the written text and its blanks.
        const std::string after(80 - 2 - row.written.size(), ' ');
        EXPECT_EQ(fc.display.text(8, 3), row.written + after) << row.note;
        // The error comes before the line end, so the cursor stays right after the last character
        // written.
        EXPECT_EQ(fc.console.screen.cursorRow, 8) << row.note << " (no line end)";
        EXPECT_EQ(fc.console.screen.cursorColumn, 3 + static_cast<int>(row.written.size())) << row.note;
    }
}

// A value that is no finite number has its own error number, distinct from that of a bad picture.
// The picture here is valid, so the failure comes from the value alone.
TEST(PutPicture, ANonFiniteValueIsAnOverflowAfterThePrefix) {
    const double values[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()};
    const std::string picture = "      Savings at Retirement     =  $############,.##";
    // Must match the picture's text up to its field. It is 36 characters long, which sets the
    // columns read below.
    const std::string prefix = "      Savings at Retirement     =  $";
    for (double value : values) {
        fakes::FakeConsole fc;
        fc.console.run.errorTrap = true;
        const auto error = run_error_of([&] { console::put_picture(fc.console, picture, value); });
        EXPECT_EQ(error, std::optional<std::uint16_t>(console::kOverflow)) << value;
        console::present(fc.console);
        EXPECT_EQ(fc.display.text(1, 1, 36), prefix) << value << ": the prefix stands, no field after it";
        // The last argument is the end column and not a length: columns 37 to 52 are the 16 places
        // where the money field would have stood.
        EXPECT_EQ(fc.display.text(1, 37, 52), std::string(16, ' ')) << value;
    }
}

}  // namespace
