// A number in an option's value (--sweep's FROM, TO and STEP, --solve's LO
// and HI, --for's VALUE), read in the form's number syntax, with a message
// of its own for each way it can fail.
#pragma once

#include <string>
#include <string_view>

#include "console/run/number_input.hpp"

namespace planner {

// Reads `text`, the part `which` (as "LO") of the option whose form is
// `option` (as "--solve=NAME[=LO:HI]"): true and `value` set, or false and
// `error` set to a message line ("marquentis: OPTION: ..." with its line
// end) saying that the part is missing (empty or blanks), too large for a
// number, or not a number, the text shown with escapes. `written`, when
// given, gets the decimal the value was read as (for a range worked out in
// decimal).
bool read_option_number(std::string_view text, std::string_view option, std::string_view which, double& value,
                        std::string& error, console::WrittenDecimal* written = nullptr);

}  // namespace planner
