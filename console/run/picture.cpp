#include "console/run/picture.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "console/console.hpp"
#include "console/run/output.hpp"

namespace console {
namespace {

// Exponents from this size on show only their units digit, after a "%".
constexpr int kWideExponent = 100;

// Values that are this many positions too wide for the fixed form go into
// the exponent form; narrower overflows are written in full.
constexpr int kExponentOverflow = 5;

// The field starts at the first "#", or at a "." directly followed by "#".
std::size_t field_start(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '#') return i;
        if (text[i] == '.' && i + 1 < text.size() && text[i + 1] == '#') return i;
    }
    return std::string_view::npos;
}

// Reads the field that starts at `start` into the picture; returns where the
// suffix begins.
std::size_t scan_field(std::string_view text, std::size_t start, NumericPicture& picture) {
    std::size_t i = start;
    for (; i < text.size() && (text[i] == '#' || text[i] == ','); ++i) {
        ++picture.integerPositions;
        if (text[i] == ',') picture.grouping = true;
    }
    if (i < text.size() && text[i] == '.') {
        picture.hasPoint = true;
        for (++i; i < text.size() && text[i] == '#'; ++i) ++picture.decimals;
    }
    return i;
}

DecimalForm zero_keeping_sign(bool negative) { return DecimalForm{negative, "0", 0}; }

void drop_trailing_zeros(std::string& digits) {
    const std::size_t last = digits.find_last_not_of('0');
    digits.erase(last == std::string::npos ? 1 : last + 1);
}

// The digit at an index counted from the first significant digit; places
// before the first and beyond the last print "0".
char digit_at(const DecimalForm& form, int index) {
    if (index < 0 || index >= static_cast<int>(form.digits.size())) return '0';
    return form.digits[static_cast<std::size_t>(index)];
}

// How many digits stand left of the point.
int integer_digit_count(const DecimalForm& form) {
    const bool zero = form.digits == "0";
    return !zero && form.pointPosition > 0 ? form.pointPosition : 0;
}

int comma_count(const NumericPicture& picture, int integerDigits) {
    return picture.grouping && integerDigits > 0 ? (integerDigits - 1) / 3 : 0;
}

// The integer digits, with a "," wherever a positive multiple of three
// digits follows when the picture groups.
std::string integer_part(const NumericPicture& picture, const DecimalForm& form, int integerDigits) {
    std::string out;
    for (int i = 0; i < integerDigits; ++i) {
        out += digit_at(form, i);
        const int following = integerDigits - 1 - i;
        if (picture.grouping && following > 0 && following % 3 == 0) out += ',';
    }
    return out;
}

// The point and the decimals, when the picture has a point.
std::string decimal_part(const NumericPicture& picture, const DecimalForm& form) {
    if (!picture.hasPoint) return {};
    std::string out = ".";
    for (int place = 0; place < picture.decimals; ++place) out += digit_at(form, form.pointPosition + place);
    return out;
}

// Digits left of the point in the exponent form: one position of the
// integer part is kept for the sign. A field of one integer position and no
// decimals would show no digit at all, so at least one digit is shown.
int mantissa_digits(const NumericPicture& picture) {
    const int mantissa = std::max(picture.integerPositions - 1, 0);
    return mantissa + picture.decimals > 0 ? mantissa : 1;
}

std::string exponent_digits(int magnitude) {
    std::string out;
    if (magnitude >= kWideExponent)
        out += '%';
    else
        out += static_cast<char>('0' + magnitude / 10);
    out += static_cast<char>('0' + magnitude % 10);
    return out;
}

// "%", sign or blank, the mantissa, "D" and the exponent, from the unrounded
// 16-digit form.
std::string exponent_form(const NumericPicture& picture, const DecimalForm& form) {
    const int mantissa = mantissa_digits(picture);
    const DecimalForm rounded = round_to_digits(form, mantissa + picture.decimals);
    const int exponent = rounded.pointPosition - mantissa;
    std::string out = "%";
    out += rounded.negative ? '-' : ' ';
    for (int i = 0; i < mantissa; ++i) out += digit_at(rounded, i);
    if (picture.hasPoint) out += '.';
    for (int i = 0; i < picture.decimals; ++i) out += digit_at(rounded, mantissa + i);
    out += 'D';
    out += exponent >= 0 ? '+' : '-';
    out += exponent_digits(std::abs(exponent));
    return out;
}

void put_bytes(PrintChannel& channel, std::string_view bytes) {
    for (unsigned char byte : bytes) channel.put_byte(byte);
}

}  // namespace

int field_width(const NumericPicture& picture) {
    return picture.integerPositions + (picture.hasPoint ? 1 : 0) + picture.decimals;
}

PictureScan scan_picture(std::string_view pictureText) {
    PictureScan scan;
    NumericPicture& picture = scan.picture;
    const std::size_t start = field_start(pictureText);
    if (start == std::string_view::npos) {
        picture.prefix = pictureText;
        scan.error = PictureError::NoField;
        return scan;
    }
    picture.prefix = pictureText.substr(0, start);
    picture.suffix = pictureText.substr(scan_field(pictureText, start, picture));
    if (field_width(picture) > kMaxFieldWidth) scan.error = PictureError::FieldTooWide;
    return scan;
}

NumericPicture parse_picture(Console& console, std::string_view pictureText, const Site& site) {
    PictureScan scan = scan_picture(pictureText);
    if (scan.error != PictureError::None) raise_run_error(console, kIllegalFunctionCall, site);
    return std::move(scan.picture);
}

DecimalForm to_decimal_form(double value) {
    // Only finite values have digits; put_picture refuses the others first.
    if (value == 0.0 || !std::isfinite(value)) return DecimalForm{};
    // "d.ddddddddddddddde-308" at the longest: 16 significant digits, rounded
    // correctly from the exact binary value, whatever the locale.
    std::array<char, 32> buffer{};
    const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                       std::chars_format::scientific, 15);
    std::string_view text(buffer.data(), static_cast<std::size_t>(written.ptr - buffer.data()));
    DecimalForm form;
    form.negative = text.front() == '-';
    if (form.negative) text.remove_prefix(1);
    const std::size_t e = text.find('e');
    form.digits = std::string(1, text.front());
    form.digits += text.substr(2, e - 2);
    drop_trailing_zeros(form.digits);
    const char* exponentStart = text.data() + e + 1;
    if (*exponentStart == '+') ++exponentStart;
    int exponent = 0;
    std::from_chars(exponentStart, text.data() + text.size(), exponent);
    // d.ddd times 10^e is 0.dddd times 10^(e + 1).
    form.pointPosition = exponent + 1;
    return form;
}

DecimalForm round_to_digits(DecimalForm form, int k) {
    const int length = static_cast<int>(form.digits.size());
    if (k >= length) return form;
    if (k < 0) return zero_keeping_sign(form.negative);
    const bool roundUp = form.digits[static_cast<std::size_t>(k)] >= '5';
    form.digits.erase(static_cast<std::size_t>(k));
    if (!roundUp) {
        if (k == 0) return zero_keeping_sign(form.negative);
        drop_trailing_zeros(form.digits);
        return form;
    }
    // Nines become zeros until a digit takes the carry.
    const std::size_t lastBelowNine = form.digits.find_last_not_of('9');
    if (lastBelowNine == std::string::npos) {
        // Every kept digit was 9 (or none was kept): 0.999... rounds up to 1.0.
        form.digits = "1";
        ++form.pointPosition;
        return form;
    }
    form.digits.erase(lastBelowNine + 1);
    ++form.digits[lastBelowNine];
    return form;
}

std::string format_field(const NumericPicture& picture, double value) {
    const DecimalForm form = to_decimal_form(value);
    const DecimalForm rounded = round_to_digits(form, form.pointPosition + picture.decimals);
    const int integerDigits = integer_digit_count(rounded);
    const int needed = integerDigits + comma_count(picture, integerDigits) + (rounded.negative ? 1 : 0);
    const int room = picture.integerPositions;
    if (needed - room >= kExponentOverflow) return exponent_form(picture, form);

    const std::string sign = rounded.negative ? "-" : "";
    const std::string integers = integer_part(picture, rounded, integerDigits);
    const std::string decimals = decimal_part(picture, rounded);
    if (needed > room) return "%" + sign + integers + decimals;
    // A value below 1 shows a "0" before the point when there is room for it.
    const bool leadingZero = integerDigits == 0 && needed < room;
    const int blanks = room - needed - (leadingZero ? 1 : 0);
    return std::string(static_cast<std::size_t>(blanks), ' ') + sign + (leadingZero ? "0" : integers) + decimals;
}

void put_picture(Console& console, std::string_view pictureText, double value, const Site& site) {
    enter_service(console, site);
    const PictureScan scan = scan_picture(pictureText);
    PrintChannel& channel = *console.current;
    put_bytes(channel, scan.picture.prefix);
    if (scan.error == PictureError::None && !std::isfinite(value)) {
        // No field can show a value beyond every double.
        raise_run_error(console, kOverflow, site);
    }
    if (scan.error != PictureError::None) {
        // What was written stays above the error's report: the report
        // starts where the prefix left the cursor.
        raise_run_error(console, kIllegalFunctionCall, site);
    }
    put_bytes(channel, format_field(scan.picture, value));
    put_bytes(channel, scan.picture.suffix);
    end_statement(console);
}

}  // namespace console
