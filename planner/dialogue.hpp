// The planner's dialogue: banner, form, results and the command keys.
#pragma once

#include "console/console.hpp"

namespace planner {

// Runs the whole dialogue. It never returns normally: every way out ends the
// run (the end key, a run error, a break) by throwing console::ProgramEnd.
[[noreturn]] void run_dialogue(console::Console& console);

}  // namespace planner
