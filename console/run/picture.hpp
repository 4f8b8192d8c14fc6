// Numeric pictures: one double written through a format text that mixes
// literal characters with one numeric field, as one whole print statement.
//
// A picture such as "Total =  $############,.##" is scanned into a literal
// prefix, the field ("#" digit positions, an optional "," left of the point
// asking for grouping commas, a "." and "#" decimal places) and a literal
// suffix. The value replaces the field, rounded to the field's decimals and
// right-aligned in its width. A value too wide for the field is never cut: it
// is marked with a leading "%" and written wider, in full when it is 1 to 4
// characters too wide, otherwise in an exponent form of fixed length.
//
// Digits come first, layout second:
//
// 1. to_decimal_form writes the double as at most 16 significant decimal
//    digits, correctly rounded from its exact binary value, so a double never
//    shows more than 16 significant digits (every place beyond prints "0").
//    2.675 (binary 2.67499999999999982236431605997495353221893310546875)
//    becomes 2675 with the point after the first digit.
//
// 2. round_to_digits then rounds those decimal digits half up: only the first
//    dropped digit decides, 5 to 9 rounds up. Because it works on the 16-digit
//    form, the tiny binary error below a half is gone by then:
//      2.675   -> 2.68   (16 digits 2.675000000000000)
//      0.125   -> 0.13
//      1.005   -> 1.01   (16 digits 1.005000000000000)
//      999.995 -> 1000.00 (the carry runs through every digit)
//     -9.995   -> -9.99  (16 digits 9.994999999999999: the 4 decides)
//     -0.004   -> -0.00  (a negative value that rounds to zero keeps its sign)
//
// 3. format_field lays the rounded digits out: fixed form when they fit, a
//    "%" and the fixed form without blanks when 1 to 4 positions short, and
//    otherwise "%", sign or blank, I - 1 mantissa digits, the decimals, "D",
//    the exponent's sign and two exponent digits (or "%" and the units digit
//    from 100 on): 1e20 in "############,.##" is "% 100000000000.00D+09".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/run_errors.hpp"

namespace console {

struct Console;

// The widest numeric field a picture may hold.
inline constexpr int kMaxFieldWidth = 24;

struct NumericPicture {
    std::string prefix;
    // One for each "#" and each "," left of the point.
    int integerPositions = 0;
    bool grouping = false;
    bool hasPoint = false;
    int decimals = 0;
    std::string suffix;
};

// The field's width when its value fits.
int field_width(const NumericPicture& picture);

enum class PictureError : std::uint8_t { None, NoField, FieldTooWide };

// What scanning a picture text found. With NoField the prefix holds the whole
// text; with FieldTooWide the prefix is the text before the field.
struct PictureScan {
    NumericPicture picture;
    PictureError error = PictureError::None;
};

// Scans a picture text without raising anything.
PictureScan scan_picture(std::string_view pictureText);

// Scans a picture text; a text without a field, or with one wider than
// kMaxFieldWidth, raises kIllegalFunctionCall.
NumericPicture parse_picture(Console& console, std::string_view pictureText, const Site& site = Site::current());

// A value as decimal digits: 0.d1d2d3... times ten to the power pointPosition.
// digits has 1 to 16 digits, no leading "0" and no trailing "0", except that
// zero is "0" with pointPosition 0.
struct DecimalForm {
    bool negative = false;
    std::string digits = "0";
    int pointPosition = 0;
    friend bool operator==(const DecimalForm&, const DecimalForm&) = default;
};

// The value's 16-significant-digit form, correctly rounded. Zero and negative
// zero are "0", positive. Callers refuse non-finite values before they
// format them; should one arrive all the same, it reads as zero.
DecimalForm to_decimal_form(double value);

// Rounds half up to k significant digits, counted from the first digit. A
// negative k, or k = 0 with a first dropped digit below 5, gives zero (the
// sign is kept); a carry out of the first digit gives "1" one place higher.
DecimalForm round_to_digits(DecimalForm form, int k);

// The characters that take the field's place: exactly field_width characters
// when the value fits, more (beginning with "%") when it does not.
std::string format_field(const NumericPicture& picture, double value);

// Writes prefix, field and suffix on the current channel byte by byte (no fit
// check), then ends the print statement. A bad picture has its prefix written
// (the whole text, when it holds no field) before kIllegalFunctionCall is
// raised.
void put_picture(Console& console, std::string_view pictureText, double value, const Site& site = Site::current());

}  // namespace console
