// Prints what the year-by-year modes cost: the compute time of a 100-year
// schedule (text with its chart, and CSV), and the rate of a sweep of 10^5
// values beside the rate of computing and writing the same plan lines one by
// one, as the batch mode does.
#include <chrono>
#include <cstdio>
#include <string>

#include "console/arithmetic.hpp"
#include "planner/csv.hpp"
#include "planner/detached.hpp"
#include "planner/modes.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Wall time as fractional seconds; the clock is steady, so setting the system time during a run
// cannot skew a figure.
double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Times 2000 identical schedules in one stretch and divides, so a single short call need not be
// resolved by the clock: 0.5 s in all would print as 250 us each. The last two figures, 60 and 40,
// add up to the 100 years.
void schedule_figures(planner::ScheduleFormat format, bool chart, const char* what) {
    constexpr int kRuns = 2000;
    std::string out, err;
    std::size_t bytes = 0;
    const Clock::time_point start = Clock::now();
    for (int k = 0; k < kRuns; ++k) {
        planner::run_schedule("8,3,3,0,40000,60,40", format, chart, true, out, err);
        bytes += out.size();
    }
    const double each = seconds_since(start) / kRuns;
    std::printf("100-year schedule, %s: %.1f us each (%zu bytes)\n", what, each * 1e6, bytes / kRuns);
}

// Three timings over the same plans. The sweep's range 0:99999:1 holds 100000 values, both ends
// included, and must stay in step with kValues, which every rate is divided from.
void sweep_figures() {
    constexpr int kValues = 100000;
    std::size_t bytes = 0;
    // Output arrives in pieces and is only counted, so no terminal or file speed enters the rate.
    const planner::OutputSink count = [&bytes](std::string_view piece) { bytes += piece.size(); };
    std::string err;
    Clock::time_point start = Clock::now();
    planner::run_sweep("lump_sum=0:99999:1", "8,3,3,0,40000,25,20", planner::SweepFormat::Csv, count, err);
    const double sweep = seconds_since(start);
    // The sink adds to `bytes` by reference, so the CSV total is saved before the reset for the
    // text run.
    const std::size_t csvBytes = bytes;
    bytes = 0;
    start = Clock::now();
    planner::run_sweep("lump_sum=0:99999:1", "8,3,3,0,40000,25,20", planner::SweepFormat::Text, count, err);
    const double table = seconds_since(start);

    planner::DetachedPlanner planner;
    planner::PlanInputs in{8, 3, 3, 0, 40000, 25, 20};
    std::string line;
    std::size_t lineBytes = 0;
    start = Clock::now();
    for (int k = 0; k < kValues; ++k) {
        // k runs from 0 to 99999, the same lump sums as the sweep.
        in.startingLumpSum = k;
        planner::PlanResults results{};
        // Emptied but reused, so lineBytes adds up one row at a time.
        line.clear();
        // A refused plan still gets a row, with its message in place of results.
        if (const auto error = planner.compute(in, results))
            planner::append_plan_row(line, in, nullptr, error->message());
        else
            planner::append_plan_row(line, in, &results, {});
        lineBytes += line.size();
    }
    const double oneByOne = seconds_since(start);
    std::printf("sweep of 10^5 values: %.0f plans/s (%zu bytes)\n", kValues / sweep, csvBytes);
    std::printf("the same sweep as a text table, each plan computed twice: %.0f plans/s (%zu bytes)\n",
                kValues / table, bytes);
    std::printf("the same plan lines one by one: %.0f plans/s (%zu bytes)\n", kValues / oneByOne, lineBytes);
}

}  // namespace

int main() {
    console::establish_arithmetic();
    schedule_figures(planner::ScheduleFormat::Text, true, "text and chart");
    schedule_figures(planner::ScheduleFormat::Csv, false, "CSV");
    sweep_figures();
    return 0;
}
