#include "planner/figures.hpp"

#include <vector>

#include "console/message_text.hpp"

namespace planner {

std::string_view figure_name(int index) { return kPlanFigureNames[static_cast<std::size_t>(index)]; }

double& figure_at(PlanInputs& in, int index) { return in.*kPlanFigureFields[static_cast<std::size_t>(index)]; }

int figure_named(std::string_view name) {
    for (std::size_t k = 0; k < kPlanFigures; ++k)
        if (kPlanFigureNames[k] == name) return static_cast<int>(k);
    return -1;
}

std::string figure_names(std::string_view separator) {
    std::string names;
    for (std::size_t k = 0; k < kPlanFigures; ++k) {
        if (k != 0) names += separator;
        names += kPlanFigureNames[k];
    }
    return names;
}

namespace {

// The fields of `text`, separated by commas.
std::vector<std::string_view> comma_fields(std::string_view text) {
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
        const std::size_t comma = text.find(',', start);
        fields.push_back(text.substr(start, comma - start));
        if (comma == std::string_view::npos) return fields;
        start = comma + 1;
    }
}

}  // namespace

FiguresReading read_figures(std::string_view text) { return read_figure_fields(comma_fields(text)); }

FiguresReading read_figure_fields(std::span<const std::string_view> fields) {
    FiguresReading reading;
    reading.fields = fields.size();
    for (std::size_t k = 0; k < fields.size() && k < kPlanFigures; ++k) {
        const console::ParsedNumber number = console::parse_number(fields[k]);
        if (number.error != console::NumberError::None) {
            reading.unread = static_cast<int>(k);
            reading.unreadText = fields[k];
            reading.error = number.error;
            break;
        }
        reading.inputs.*kPlanFigureFields[k] = number.value;
    }
    return reading;
}

bool is_column_names(std::string_view text) { return are_column_names(comma_fields(text)); }

bool are_column_names(std::span<const std::string_view> fields) {
    for (std::size_t k = 0; k < fields.size() && k < kPlanFigures; ++k)
        if (console::parse_number(fields[k]).error != console::NumberError::Refused) return false;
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
        error += console::escaped_text(reading.unreadText);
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
