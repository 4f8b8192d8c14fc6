// Number entry: a question mark, the typed line, and the value it reads as.
//
// The typed text is read by parse_number, a pure function. Letters count in
// either case; a blank is a space, tab, CR or LF.
//
//   decimal   [sign] digits [. digits] [E|D [sign] digits] [suffix]
//             Blanks are skipped anywhere inside ("1 000" is 1000, "- 2 .5"
//             is -2.5). Only the first 18 significant digits count; later
//             ones are taken as zeros ("0.1234567890123456789" reads as
//             0.123456789012345678). The written exponent stops growing at
//             32767. A second point ends the number; it is taken into it only
//             when no digit came before ("..", a zero), and otherwise left
//             for the end test ("1..2", refused). No digit other than 0 (an
//             empty text, "-", ".", "E5", "-0") gives plus zero.
//   radix     &H hex-digits, &O oct-digits, or & oct-digits, each with an
//             optional sign after the prefix; no blanks inside. The digits
//             make a 32-bit word; with the upper half zero it reads as a
//             16-bit signed number (&HFFFF is -1) unless "&" follows
//             (&HFFFF& is 65535), otherwise as a 32-bit signed one.
//   suffix    "#" or "!" change nothing. "%" wants an integer written without
//             point or exponent in -32768..32767 (a radix constant: its value
//             as read), "&" one in the 32-bit range; else Type mismatch.
//
// The value is the correctly rounded double of the digits as counted above:
// at least the largest finite double is Overflow (tested after the suffix, so
// "1E400%" is Type mismatch and "1E400x" Overflow), and a value too small for
// a double goes to the nearest subnormal or to zero, keeping its sign. Then
// only blanks may follow. The value is never a NaN or an infinity.
//
// Radix numbers have two rules of their own:
//   - A radix prefix without digits ("&", "&H", "&O-", "& ") reads as 0.
//   - Radix digits worth more than 32 bits ("&H100000000") are Overflow;
//     leading zeros do not count ("&H000000001" is 1).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/run_errors.hpp"

namespace console {

struct Console;

// Why a typed text was not taken as a number.
enum class NumberError : std::uint8_t {
    None,          // accepted
    Refused,       // not one number: "Redo from start" alone
    Overflow,      // RunError 6 before "Redo from start"
    TypeMismatch,  // RunError 13 before "Redo from start"
};

// The decimal a number was read as: (-1)^negative x digits x 10^exponent,
// `digits` the significant digits kept (at most 18, so "0.1234567890123456789"
// is 123456789012345678 x 10^-18), the written exponent included. The value
// is the double nearest to it; a value of zero (nothing but zeros written, or
// a decimal below every double) is digits 0, exponent 0, not negative. A
// radix constant is its integer.
struct WrittenDecimal {
    std::uint64_t digits = 0;
    int exponent = 0;
    bool negative = false;
};

// What parse_number made of a text: the value (finite; meaningful only
// when error is None), the decimal it was read as (likewise), and where the
// number ended: just past the number and its suffix, or on a refusal at the
// first byte that is not part of it.
struct ParsedNumber {
    double value = 0;
    std::size_t end = 0;
    NumberError error = NumberError::None;
    WrittenDecimal written{};
};

// Reads a whole typed line as one number. Pure: no screen, no allocation,
// no locale.
ParsedNumber parse_number(std::string_view text);

// Writes the prompt and "? ", lets the user type a line ended by Enter,
// ends the row and returns the typed number. Text that is no number is
// refused on the screen and asked for again on a new row.
double read_number(Console& console, std::string_view prompt, const Site& site = Site::current());

}  // namespace console
