#include "planner/modes.hpp"

#include <optional>
#include <vector>

#include "console/console.hpp"
#include "planner/batch.hpp"
#include "planner/csv.hpp"
#include "planner/detached.hpp"
#include "planner/figures.hpp"
#include "planner/options.hpp"
#include "planner/plan.hpp"
#include "planner/schedule.hpp"
#include "planner/schedule_formats.hpp"
#include "planner/sweep.hpp"

namespace planner {
namespace {

constexpr std::size_t kChunk = 64 * 1024;

std::string run_error_line(std::uint16_t number) {
    std::string line = "marquentis: ";
    line += console::run_error_message(number);
    line += '\n';
    return line;
}

}  // namespace

int run_schedule(std::string_view figures, ScheduleFormat format, bool chart, bool utf8, std::string& out,
                 std::string& err) {
    out.clear();
    PlanInputs in{};
    if (!parse_plan_figures(figures, in, err)) return kExitUsage;
    if (schedule_row_count(in) > kMaxScheduleRows) {
        err = "marquentis: a schedule of more than ";
        err += std::to_string(static_cast<long>(kMaxScheduleRows));
        err += " rows is refused\n";
        return kExitUsage;
    }
    DetachedPlanner planner;
    PlanResults results{};
    PlanModel model{};
    if (const auto error = planner.compute(in, results, &model)) {
        err = run_error_line(error->number);
        return console::kRunErrorStatus;
    }
    std::vector<ScheduleRow> rows;
    if (const auto overflow = build_schedule(model, in, results, rows)) {
        err = run_error_line(*overflow);
        return console::kRunErrorStatus;
    }
    if (format == ScheduleFormat::Csv) {
        out = format_schedule_csv(rows);
        return console::kEndStatus;
    }
    out = format_schedule_text(rows, check_schedule(rows, results));
    if (chart) out += format_balance_chart(rows, utf8);
    return console::kEndStatus;
}

int run_sweep(std::string_view rangeText, std::string_view figures, const OutputSink& write, std::string& err) {
    SweepRange range;
    PlanInputs in{};
    if (!parse_sweep(rangeText, range, err) || !parse_plan_figures(figures, in, err)) return kExitUsage;

    DetachedPlanner planner;
    std::string buffer(kPlanCsvHeader);
    buffer += '\n';
    std::size_t failed = 0;
    for (std::size_t k = 0; k < range.count; ++k) {
        figure_at(in, range.figure) = sweep_value(range, k);
        PlanResults results{};
        if (const auto error = planner.compute(in, results)) {
            ++failed;
            append_plan_row(buffer, in, nullptr, error->message());
        } else {
            append_plan_row(buffer, in, &results, {});
        }
        if (buffer.size() >= kChunk) {
            write(buffer);
            buffer.clear();
        }
    }
    write(buffer);
    // As --csv does: every line written, and the status says whether all held.
    if (failed == 0) return console::kEndStatus;
    err = failed_plans_line(failed, range.count);
    return console::kRunErrorStatus;
}

int run_sweep(std::string_view range, std::string_view figures, std::string& out, std::string& err) {
    out.clear();
    return run_sweep(range, figures, [&out](std::string_view piece) { out += piece; }, err);
}

}  // namespace planner
