// Number entry: a question mark, the typed line, and the value it reads as.
#pragma once

#include <string_view>

#include "console/run_errors.hpp"

namespace console {

struct Console;

// Writes the prompt and "? ", lets the user type a line ended by Enter,
// ends the row and returns the typed number.
double read_number(Console& console, std::string_view prompt, const Site& site = Site::current());

}  // namespace console
