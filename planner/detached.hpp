// Plans computed away from the screen and the keyboard.
#pragma once

#include <optional>

#include "console/arithmetic.hpp"
#include "planner/plan.hpp"

namespace planner {

// Computes plans away from any run, for the modes that write to standard
// output: a RunError comes back to the caller instead of ending the run. No
// device is involved; the arithmetic reports to a sink that throws. The
// arithmetic of the process must have been established (main does it
// first).
class DetachedPlanner {
public:
    // Fills `out` (and `model`, when given, with what the results were made
    // of) and returns nothing, or returns the RunError that stopped the plan
    // and leaves both as they were.
    std::optional<console::RunError> compute(const PlanInputs& in, PlanResults& out, PlanModel* model = nullptr);

private:
    console::RunErrorThrower sink_;
};

}  // namespace planner
