/*
 * Turns one piece of an option's text into a double through the form's number parser, leaving the
 * caller's number and decimal untouched unless the whole reading succeeds.
 */
#include "planner/option_numbers.hpp"

#include "console/message_text.hpp"

namespace planner {

bool read_option_number(std::string_view text, std::string_view option, std::string_view which, double& value,
                        std::string& error, console::WrittenDecimal* written) {
    auto fail = [&](std::string_view what) {
        error = "marquentis: " + std::string(option) + ": " + std::string(which) + std::string(what) + "\n";
        return false;
    };
    // The form reads an empty entry as 0; here it is a part left out.
    if (text.find_first_not_of(" \t") == std::string_view::npos) return fail(" is missing");
    const console::ParsedNumber number = console::parse_number(text);
    const std::string quoted = " \"" + console::escaped_text(text) + "\"";
    // Overflow is told apart before the general test, which would otherwise call a well-formed but
    // huge number such as 1E400 not a number.
    if (number.error == console::NumberError::Overflow)
        return fail(quoted + " is too large (the largest number is about 1.8E308)");
    if (number.error != console::NumberError::None) return fail(quoted + " is not a number");
    value = number.value;
    if (written) *written = number.written;
    return true;
}

}  // namespace planner
