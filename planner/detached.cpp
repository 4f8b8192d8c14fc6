/*
 * Computes a plan in two steps and turns a thrown RunError into a returned value.
 */
#include "planner/detached.hpp"

namespace planner {

std::optional<console::RunError> DetachedPlanner::compute(const PlanInputs& in, PlanResults& out, PlanModel* model) {
    try {
        const PlanModel made = model_plan(sink_, in);
        // A RunError from either call leaves out and model untouched.
        out = results_of(sink_, in, made);
        if (model) *model = made;
    } catch (const console::RunError& error) {
        return error;
    }
    return std::nullopt;
}

}  // namespace planner
