#include "planner/figures.hpp"

namespace planner {

std::string_view figure_name(int index) { return kFigureFields[static_cast<std::size_t>(index)].name; }

double& figure_at(PlanInputs& in, int index) { return in.*kFigureFields[static_cast<std::size_t>(index)].member; }

int figure_named(std::string_view name) {
    for (std::size_t k = 0; k < kPlanFigures; ++k)
        if (kFigureFields[k].name == name) return static_cast<int>(k);
    return -1;
}

std::string figure_names(std::string_view separator) {
    std::string names;
    for (std::size_t k = 0; k < kPlanFigures; ++k) {
        if (k != 0) names += separator;
        names += kFigureFields[k].name;
    }
    return names;
}

FiguresReading read_figures(std::string_view text) {
    FiguresReading reading;
    for (std::size_t start = 0;;) {
        const std::size_t comma = text.find(',', start);
        if (reading.fields < kPlanFigures && reading.unread < 0) {
            const std::string_view field = text.substr(start, comma - start);
            const console::ParsedNumber number = console::parse_number(field);
            if (number.error == console::NumberError::None) {
                reading.inputs.*kFigureFields[reading.fields].member = number.value;
            } else {
                reading.unread = static_cast<int>(reading.fields);
                reading.unreadText = field;
                reading.error = number.error;
            }
        }
        ++reading.fields;
        if (comma == std::string_view::npos) return reading;
        start = comma + 1;
    }
}

bool is_column_names(std::string_view text) {
    std::size_t start = 0;
    for (std::size_t field = 0; field < kPlanFigures; ++field) {
        const std::size_t comma = text.find(',', start);
        if (console::parse_number(text.substr(start, comma - start)).error != console::NumberError::Refused)
            return false;
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return true;
}

std::string_view without_byte_order_mark(std::string_view text) {
    if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    return text;
}

bool parse_plan_figures(std::string_view figures, PlanInputs& in, std::string& error) {
    const FiguresReading reading = read_figures(without_byte_order_mark(figures));
    if (reading.unread >= 0) {
        error = "marquentis: the ";
        error += figure_name(reading.unread);
        error += " figure \"";
        error += reading.unreadText;
        error += "\" is not a number\n";
        return false;
    }
    if (!reading.complete()) {
        error = "marquentis: a plan is seven figures separated by commas: " + figure_names(",") + "\n";
        return false;
    }
    in = reading.inputs;
    return true;
}

}  // namespace planner
