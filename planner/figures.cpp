#include "planner/figures.hpp"

#include <vector>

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

namespace {

// The figures after any byte-order mark.
bool read_plan_figures(std::string_view figures, PlanInputs& in, std::string& error) {
    const FiguresReading reading = read_figures(figures);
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

}  // namespace

bool parse_plan_figures(std::string_view figures, PlanInputs& in, std::string& error) {
    return read_plan_figures(without_byte_order_mark(figures), in, error);
}

bool parse_plan_figures_with_x(std::string_view figures, int figure, std::string_view role, bool required,
                               PlanInputs& in, std::string& error) {
    figures = without_byte_order_mark(figures);
    std::string withZero;
    std::vector<std::size_t> places;
    std::size_t place = 0;
    for (std::size_t start = 0;; ++place) {
        const std::size_t comma = figures.find(',', start);
        const std::string_view field = figures.substr(start, comma - start);
        if (field == "x" || field == "X") {
            places.push_back(place);
            withZero += '0';
        } else {
            withZero += field;
        }
        if (comma == std::string_view::npos) break;
        withZero += ',';
        start = comma + 1;
    }
    const std::string name(figure_name(figure));
    const std::string unknown = name + ", the figure " + std::string(role);
    if (places.empty() && required) {
        error = "marquentis: the figures have no x in the place of " + unknown + "\n";
        return false;
    }
    if (places.size() > 1) {
        error = "marquentis: the figures have more than one x; only " + unknown + ", is x\n";
        return false;
    }
    if (!places.empty() && places.front() != static_cast<std::size_t>(figure)) {
        error = "marquentis: the x stands in the place of " +
                (places.front() < kPlanFigures ? std::string(figure_name(static_cast<int>(places.front())))
                                               : "no figure") +
                ", but the figure " + std::string(role) + " is " + name + "\n";
        return false;
    }
    return read_plan_figures(withZero, in, error);
}

}  // namespace planner
