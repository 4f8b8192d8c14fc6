/*
 * Builds the lines of plan output by appending to the caller's string, so one buffer can serve
 * many rows. Both row writers put a comma after each figure and result, then pass the error
 * through the text quoting and end the line.
 */
#include "planner/csv.hpp"

#include <array>
#include <charconv>

#include "planner/figures.hpp"

namespace planner {
namespace {

// The header begins with the figures' names, in their order.
constexpr bool header_names_the_figures() {
    std::string_view header = kPlanCsvHeader;
    for (std::string_view name : kPlanFigureNames) {
        // The prefix test comes first, as it keeps substr within the header; a figure renamed or
        // moved in one list alone stops the build.
        if (!header.starts_with(name) || header.substr(name.size(), 1) != ",") return false;
        header.remove_prefix(name.size() + 1);
    }
    return true;
}
static_assert(header_names_the_figures());

}  // namespace

void append_csv_number(std::string& out, double value) {
    std::array<char, 32> buffer{};
    // A double's shortest form takes at most 24 characters, so 32 always suffice; no terminator is
    // written, hence the append up to result.ptr.
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    out.append(buffer.data(), result.ptr);
}

void append_csv_text(std::string& out, std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += text;
        return;
    }
    out += '"';
    for (char c : text) {
        // A quote inside is doubled: a"b becomes "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

void append_plan_row(std::string& out, const PlanInputs& inputs, const PlanResults* results,
                     std::string_view error) {
    for (double PlanInputs::*field : kPlanFigureFields) {
        append_csv_number(out, inputs.*field);
        out += ',';
    }
    if (results) {
        const std::array<double, 5> values{results->initialMonthlyPayment, results->finalMonthlyPayment,
                                           results->savingsAtRetirement, results->initialAnnualProvision,
                                           results->finalAnnualProvision};
        for (double value : values) {
            append_csv_number(out, value);
            out += ',';
        }
    } else {
        out += ",,,,,";
    }
    append_csv_text(out, error);
    out += '\n';
}

void append_unread_row(std::string& out, std::string_view error) {
    // Seven figures and five results, each an empty field.
    out += ",,,,,,,,,,,,";
    append_csv_text(out, error);
    out += '\n';
}

}  // namespace planner
