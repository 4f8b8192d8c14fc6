// Prints what one --solve costs: the whole process (exec to exit, standard
// output to /dev/null) for each output form and for a search that crosses a
// failing stretch, as the median of 51 runs, beside the search alone and the
// plans it computed.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "console/arithmetic.hpp"
#include "planner/detached.hpp"
#include "planner/solve.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Starts args[0] with the list as its arguments and returns the wall-clock seconds until it has
// been reaped. The exit status is not looked at, so a run that ends with an error is timed like
// any other.
double run_once(const std::vector<std::string>& args) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    // These pointers borrow the strings of args, which must stay unchanged until the spawn;
    // posix_spawn takes char* but does not write through them.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The clock starts after the file actions and argv are built, so their cost stays out of the
    // figure.
    const Clock::time_point start = Clock::now();
    pid_t pid = 0;
    // posix_spawn searches no PATH, so argv[0] must be a usable path. A failed spawn gives -1,
    // which sorts ahead of every real time and would print as a minimum of -1000.00 ms.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    return seconds;
}

void process(const char* what, std::vector<std::string> args) {
    // args is a copy, so the program's path can go in front as argv[0], where run_once expects it.
    args.insert(args.begin(), MARQUENTIS_BINARY);
    std::vector<double> times;
    for (int k = 0; k < 51; ++k) times.push_back(run_once(args));
    std::sort(times.begin(), times.end());
    // With 51 sorted times, index 25 has 25 on either side and is the exact median; another run
    // count needs another index.
    std::printf("  %-44s median %5.2f ms, min %5.2f ms\n", what, times[25] * 1e3, times.front() * 1e3);
}

void search_alone() {
    planner::DetachedPlanner detached;
    // The same plan as the first process line, with 0 standing where that one has x, at index 5
    // counting from 0.
    const planner::PlanInputs in{8, 3, 3, 0, 40000, 0, 20};
    constexpr int kRuns = 200;
    planner::SolveOutcome outcome;
    const Clock::time_point start = Clock::now();
    for (int k = 0; k < kRuns; ++k)
        outcome = planner::solve(planner::plan_result(detached, in, 5, 0), 500, planner::kDefaultSolveRanges[5]);
    // The mean over 200 searches, unlike the medians above; outcome is overwritten each round, so
    // the plan count printed is that of one search.
    const double each = std::chrono::duration<double>(Clock::now() - start).count() / kRuns;
    std::printf("  the search alone (years_until in [0, 200]): %.0f us, %zu plans\n", each * 1e6, outcome.evaluations);
}

}  // namespace

int main() {
    // Needed for search_alone, which computes in this process; the other measurements run in
    // processes of their own.
    console::establish_arithmetic();
    std::printf("one --solve, the whole process (exec to exit):\n");
    process("years_until, text", {"--solve=years_until", "--for=initial_monthly_payment=500", "8,3,3,0,40000,x,20"});
    process("lump_sum, CSV", {"--solve=lump_sum", "--for=initial_monthly_payment=300", "8,3,3,x,40000,25,20", "--csv"});
    process("interest, with its schedule",
            {"--solve=interest", "--for=initial_monthly_payment=300", "x,3,3,0,40000,25,20", "--schedule"});
    process("years_until in [-10, 40], across 0",
            {"--solve=years_until=-10:40", "--for=initial_monthly_payment=500", "8,3,3,0,40000,x,20"});
    process("no answer", {"--solve=years_until", "--for=initial_monthly_payment=-500", "8,3,3,0,40000,x,20"});
    process("beside the pole at 0 years",
            {"--solve=years_until", "--for=initial_monthly_payment=200000", "8,3,3,0,40000,x,20"});
    process("interest in [-1E6, 1E6], mostly failing",
            {"--solve=interest=-1E6:1E6", "--for=initial_monthly_payment=300", "x,3,3,0,40000,25,20"});
    process("a flat result at its target",
            {"--solve=interest", "--for=final_annual_provision=154297.02122787898", "x,3,3,0,40000,25,20"});
    process("for comparison: --schedule of a 1-year plan", {"--schedule=8,3,3,0,40000,1,1"});
    search_alone();
    return 0;
}
