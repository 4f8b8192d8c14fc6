// The seven figures of a plan as the modes away from the screen read them:
// by name or index (over the table of fields.hpp), and one line of them
// separated by commas, each in the form's number syntax.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "console/run/number_input.hpp"
#include "planner/fields.hpp"
#include "planner/plan.hpp"

namespace planner {

// The name of figure `index` (0 to 6).
std::string_view figure_name(int index);

// The figure of `in` at `index` (0 to 6).
double& figure_at(PlanInputs& in, int index);

// The index of the figure named `name`, or -1.
int figure_named(std::string_view name);

// All seven names in order, `separator` between them.
std::string figure_names(std::string_view separator);

// A line of figures read: how many fields it has, and the first of its first
// seven fields that is not a number, if any.
struct FiguresReading {
    std::size_t fields = 0;
    PlanInputs inputs{};  // the figures, when complete()
    int unread = -1;      // the index of the figure that is not a number, or -1
    std::string_view unreadText;
    console::NumberError error = console::NumberError::None;

    bool complete() const { return fields == kPlanFigures && unread < 0; }
};

// Reads `text`: fields separated by commas (none at all is one empty field,
// which reads as 0, as on the form). Only the first seven are read as
// numbers, up to the first that does not read.
FiguresReading read_figures(std::string_view text);
// The same over fields already split (a CSV record's).
FiguresReading read_figure_fields(std::span<const std::string_view> fields);

// Whether `text` is a line of column names rather than a plan: none of its
// first seven fields is a number, not even one that is refused as too large
// or for its suffix ("1e400", "1.5%"). A blank field reads as 0, so it is a
// number.
bool is_column_names(std::string_view text);
bool are_column_names(std::span<const std::string_view> fields);

// A UTF-8 byte-order mark, as spreadsheets write at the start of a file.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// `text` without a byte-order mark at its start.
std::string_view without_byte_order_mark(std::string_view text);

// The figures given on the command line (--schedule, --sweep): true and `in`
// set, or false and a message line in `error` (beginning "marquentis: ",
// ending with LF) that names the first figure that does not read, else says
// what a plan is. A byte-order mark before them is skipped (figures pasted
// from a file a spreadsheet wrote).
bool parse_plan_figures(std::string_view figures, PlanInputs& in, std::string& error);

// The same, where the figure `figure` (0 to 6) is the unknown of the command,
// written x or X; `role` says what is done with it ("solved", "swept"), for
// the messages. With `required` the x must stand there (--solve); else a
// number may stand there instead (--sweep, which replaces it). An x anywhere
// else, or more than one, is refused. The x reads as 0.
bool parse_plan_figures_with_x(std::string_view figures, int figure, std::string_view role, bool required,
                               PlanInputs& in, std::string& error);

}  // namespace planner
