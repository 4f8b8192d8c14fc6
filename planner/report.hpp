// The printed report: the plan's figures and results on the printer.
#pragma once

#include <string_view>

#include "console/console.hpp"
#include "planner/plan.hpp"

namespace planner {

// Writes the twenty lines of the report for one plan, each line a print
// statement of its own on the printer. A failing printer ends the run with
// its RunError at the byte that failed; the lines before it stay printed.
void print_report(console::Console& console, const PlanInputs& inputs, const PlanResults& results);

}  // namespace planner
