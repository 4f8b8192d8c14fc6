// Plans computed away from the screen and the keyboard.
#pragma once

#include <memory>
#include <optional>

#include "console/console.hpp"
#include "planner/plan.hpp"

namespace planner {

// Computes plans away from the screen and the keyboard, for the modes that
// write to standard output: a RunError comes back to the caller instead of
// ending the run. Its devices are inert; the guarded arithmetic touches none.
// The arithmetic of the run must have been established (main does it first).
class DetachedPlanner {
public:
    DetachedPlanner();
    ~DetachedPlanner();
    DetachedPlanner(const DetachedPlanner&) = delete;
    DetachedPlanner& operator=(const DetachedPlanner&) = delete;

    // Fills `out` and returns nothing, or returns the RunError that stopped
    // the plan and leaves `out` as it was.
    std::optional<console::RunError> compute(const PlanInputs& in, PlanResults& out);

    // The console the plans run on, with its error trap held.
    console::Console& console() { return console_; }

private:
    struct InertDevices;
    std::unique_ptr<InertDevices> devices_;
    console::Console console_;
};

}  // namespace planner
