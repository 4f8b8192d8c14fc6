// The planner's dialogue: banner, form, results and the command keys.
#pragma once

#include <string_view>

#include "console/console.hpp"

namespace planner {

// Runs the whole dialogue. It never returns normally: every way out ends the
// run (the end key, a run error, a break) by throwing console::ProgramEnd.
[[noreturn]] void run_dialogue(console::Console& console);

// The form's label of figure `index` (0 to 6, the form's order), and the
// picture of result `index` (0 to 4), for the modes that show a plan as the
// form does.
std::string_view form_label(int index);
std::string_view result_picture(int index);

}  // namespace planner
