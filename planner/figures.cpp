/*
 * Splits a comma-separated line into views and reads each field as a number into the PlanInputs
 * member that the table kFigureFields gives for its position. Both command-line parsers drop a
 * byte-order mark and end in read_plan_figures, which turns a FiguresReading into either a set
 * plan or a message. The parser that accepts an x first rewrites the line with 0 in its place, so
 * number syntax and field count are judged in one spot.
 */
#include "planner/figures.hpp"

#include <vector>

#include "console/message_text.hpp"

namespace planner {

// The index is not checked: the -1 of figure_named would become a huge table position, so callers
// must test for it first.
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

namespace {

// The fields of `text`, separated by commas.
std::vector<std::string_view> comma_fields(std::string_view text) {
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
        const std::size_t comma = text.find(',', start);
        // At the last field comma is npos, and substr cuts the oversized count at the end of the
        // text. "1," gives two fields, "1" and an empty one, since a start equal to the size is
        // still valid.
        fields.push_back(text.substr(start, comma - start));
        if (comma == std::string_view::npos) return fields;
        start = comma + 1;
    }
}

}  // namespace

// The vector of views dies with this statement, but unreadText points into the caller's text,
// which must therefore outlive the reading.
FiguresReading read_figures(std::string_view text) { return read_figure_fields(comma_fields(text)); }

FiguresReading read_figure_fields(std::span<const std::string_view> fields) {
    FiguresReading reading;
    // Counts the fields past the seventh too, though they are never parsed, so that complete()
    // refuses a line of eight.
    reading.fields = fields.size();
    for (std::size_t k = 0; k < fields.size() && k < kPlanFigures; ++k) {
        const console::ParsedNumber number = console::parse_number(fields[k]);
        if (number.error != console::NumberError::None) {
            reading.unread = static_cast<int>(k);
            reading.unreadText = fields[k];
            reading.error = number.error;
            break;
        }
        reading.inputs.*kFigureFields[k].member = number.value;
    }
    return reading;
}

bool is_column_names(std::string_view text) { return are_column_names(comma_fields(text)); }

bool are_column_names(std::span<const std::string_view> fields) {
    // An empty span passes as column names, while an empty text does not: it splits into one blank
    // field.
    for (std::size_t k = 0; k < fields.size() && k < kPlanFigures; ++k)
        if (console::parse_number(fields[k]).error != console::NumberError::Refused) return false;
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
    // Tested before the count, so "1,abc" is told of abc rather than of its missing figures. On
    // failure `in` keeps its old value.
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

}  // namespace

bool parse_plan_figures(std::string_view figures, PlanInputs& in, std::string& error) {
    return read_plan_figures(without_byte_order_mark(figures), in, error);
}

bool parse_plan_figures_with_x(std::string_view figures, int figure, std::string_view role, bool required,
                               PlanInputs& in, std::string& error) {
    // The mark goes before the split, or an x in the first field would not compare equal to "x".
    figures = without_byte_order_mark(figures);
    std::string withZero;
    std::vector<std::size_t> places;
    std::size_t place = 0;
    for (std::size_t start = 0;; ++place) {
        const std::size_t comma = figures.find(',', start);
        const std::string_view field = figures.substr(start, comma - start);
        // Only a field that is exactly x counts: "5,x,3" becomes "5,0,3". One with a blank beside
        // the x is copied as it stands, for the number reader to judge.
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
    // One x at most is left here. Its place may lie past the seventh figure, as in
    // "1,2,3,4,5,6,7,x" with place 7, which has no name to look up.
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
