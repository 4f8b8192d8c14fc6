// The comma-separated form of plans: one line per plan, the seven figures
// and the five results, each the shortest decimal text that reads back as
// the same double, and last the error that stopped the plan (empty when it
// succeeded). Both the batch mode and the what-if sweep write it.
#pragma once

#include <string>
#include <string_view>

#include "planner/fields.hpp"
#include "planner/plan.hpp"

namespace planner {

// The header line is kPlanCsvHeader (fields.hpp).

// The shortest text that reads back as `value` (std::to_chars).
void append_csv_number(std::string& out, double value);

// A field as a spreadsheet reads it: quoted, with doubled quotes, when it
// holds a comma, a quote or a line end.
void append_csv_text(std::string& out, std::string_view text);

// One plan's line with its line end (LF). `results` is null when the plan
// failed; its fields are then empty and `error` says why.
void append_plan_row(std::string& out, const PlanInputs& inputs, const PlanResults* results,
                     std::string_view error);

// The line of a plan that could not be read: every figure and result empty,
// and `error` says why.
void append_unread_row(std::string& out, std::string_view error);

}  // namespace planner
