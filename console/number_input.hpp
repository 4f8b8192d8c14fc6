// Number entry: a question mark, the typed line, and the value it reads as.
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

// What parse_number made of a text: the value (finite; meaningful only
// when error is None) and where the number ended.
struct ParsedNumber {
    double value = 0;
    std::size_t end = 0;
    NumberError error = NumberError::None;
};

// Reads a whole typed line as one number. Pure: no screen, no allocation,
// no locale.
ParsedNumber parse_number(std::string_view text);

// Writes the prompt and "? ", lets the user type a line ended by Enter,
// ends the row and returns the typed number.
double read_number(Console& console, std::string_view prompt, const Site& site = Site::current());

}  // namespace console
