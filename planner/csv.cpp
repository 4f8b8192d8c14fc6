/*
 * Builds CSV lines by appending to the caller's string, which is not cleared here, so a caller
 * reusing it must empty it between lines. Both row functions write twelve commas before the error,
 * which is therefore the thirteenth field whether or not the plan was read.
 */
#include "planner/csv.hpp"

#include <array>
#include <charconv>

namespace planner {

void append_csv_number(std::string& out, double value) {
    // The shortest form of a double needs at most 24 characters, as in -2.2250738585072014e-308,
    // so the conversion cannot run out of room.
    std::array<char, 32> buffer{};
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
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

void append_plan_row(std::string& out, const PlanInputs& inputs, const PlanResults* results,
                     std::string_view error) {
    for (const FigureField& figure : kFigureFields) {
        append_csv_number(out, inputs.*figure.member);
        out += ',';
    }
    for (const ResultField& result : kResultFields) {
        if (results) append_csv_number(out, results->*result.member);
        out += ',';
    }
    append_csv_text(out, error);
    out += '\n';
}

void append_unread_row(std::string& out, std::string_view error) {
    out.append(kPlanFigures + kPlanResults, ',');
    append_csv_text(out, error);
    out += '\n';
}

}  // namespace planner
