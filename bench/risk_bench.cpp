// Prints what --risk costs: runs per second of the 45-year plan on one
// thread beside a plain loop doing the same span step (one normal draw, the
// same closed form, in double, each balance stored) and beside that loop cut
// into the engine's three loops (the draws, the growths and flows, the
// balances), and on every core; and the whole process for 10^4 and 10^6
// runs. Each figure is the median of 5.
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

#include "console/arithmetic.hpp"
#include "planner/detached.hpp"
#include "planner/risk.hpp"
#include "platform/worker_threads.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kFigures = "8,3,3,0,40000,25,20";

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

template <typename F>
double median_seconds(F&& f) {
    std::array<double, 5> times{};
    for (double& t : times) {
        const Clock::time_point start = Clock::now();
        f();
        t = seconds_since(start);
    }
    std::sort(times.begin(), times.end());
    return times[2];
}

// The floor: one balance stepped span by span, with the schedule's closed
// form at the drawn rate, and stored.
void plain_loop(const planner::RiskModel& m, double p, std::uint64_t seed, std::size_t runs, double* out) {
    const std::size_t spans = m.spans.size();
    for (std::size_t n = 0; n < runs; ++n) {
        const std::uint64_t key = planner::risk_run_key(seed, n);
        double b = m.lumpSum;
        for (std::size_t k = 0; k < spans; ++k) {
            const planner::RiskSpan* s = &m.spans[k];
            const double z = planner::normal_quantile(planner::risk_uniform(planner::risk_draw(key, k)));
            const double lg = s->meanGrowth + s->spread * z;
            const double g = exp(lg);
            const double xt = s->flowGrowth * s->length - lg;
            const double w = xt == 0 ? s->length : expm1(xt) / xt * s->length;
            const double flow = s->flowAtStart * g * w;
            b = s->phase == planner::SchedulePhase::Saving ? b * g + p * flow : b * g - flow;
            out[(k + 1) * runs + n] = b;
        }
    }
}

// The same step in the engine's order: a run's draws, then its spans'
// growths and flows, then its balances.
void split_loop(const planner::RiskModel& m, double p, std::uint64_t seed, std::size_t runs, double* out) {
    const std::size_t spans = m.spans.size();
    std::vector<double> lgs(spans), gs(spans), flows(spans);
    for (std::size_t n = 0; n < runs; ++n) {
        const std::uint64_t key = planner::risk_run_key(seed, n);
        for (std::size_t k = 0; k < spans; ++k) {
            const planner::RiskSpan* s = &m.spans[k];
            lgs[k] = s->meanGrowth + s->spread * planner::normal_quantile(planner::risk_uniform(planner::risk_draw(key, k)));
        }
        for (std::size_t k = 0; k < spans; ++k) {
            const planner::RiskSpan* s = &m.spans[k];
            const double lg = lgs[k];
            const double g = exp(lg);
            const double xt = s->flowGrowth * s->length - lg;
            const double w = xt == 0 ? s->length : expm1(xt) / xt * s->length;
            gs[k] = g;
            flows[k] = s->flowAtStart * g * w;
        }
        double b = m.lumpSum;
        for (std::size_t k = 0; k < spans; ++k) {
            b = m.spans[k].phase == planner::SchedulePhase::Saving ? b * gs[k] + p * flows[k] : b * gs[k] - flows[k];
            out[(k + 1) * runs + n] = b;
        }
    }
}

double process_seconds(const char* runs) {
    const char* argv[] = {MARQUENTIS_BINARY, "--risk=15", runs, kFigures, nullptr};
    return median_seconds([&] {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) == 0) {
            int status = 0;
            waitpid(pid, &status, 0);
        }
        posix_spawn_file_actions_destroy(&actions);
    });
}

}  // namespace

int main() {
    console::establish_arithmetic();
    planner::PlanInputs in{8, 3, 3, 0, 40000, 25, 20};
    planner::DetachedPlanner planner;
    planner::PlanResults results{};
    planner::PlanModel model{};
    planner.compute(in, results, &model);
    const planner::RiskModel risk = planner::risk_model(model, in, results, 0.15);
    const double p = 12 * results.initialMonthlyPayment;
    constexpr std::size_t kRuns = 100000;

    std::unique_ptr<double[]> plain(new double[risk.rows() * kRuns]);
    const double floor = median_seconds([&] { plain_loop(risk, p, 1, kRuns, plain.get()); });
    const double split = median_seconds([&] { split_loop(risk, p, 1, kRuns, plain.get()); });
    planner::RiskRuns runs = planner::make_risk_runs(risk, kRuns);
    const double one = median_seconds([&] { planner::simulate_risk(risk, p, 1, 0, kRuns, runs); });
    platform::WorkerThreads every(platform::usable_processors(), {});
    const double all = median_seconds([&] {
        every.run(kRuns, 256, [&](std::size_t b, std::size_t e) { planner::simulate_risk(risk, p, 1, b, e, runs); });
    });
    std::printf("45-year plan (%zu spans), 10^5 runs at 15 %%:\n", risk.spans.size());
    std::printf("  plain loop, one thread:  %10.0f runs/s\n", kRuns / floor);
    std::printf("  plain loop, three loops: %10.0f runs/s\n", kRuns / split);
    std::printf("  engine, one thread:      %10.0f runs/s  (%.2fx the plain loop, %.2fx in three loops)\n", kRuns / one,
                floor / one, split / one);
    std::printf("  engine, %2u threads:      %10.0f runs/s\n", every.threads(), kRuns / all);
    std::printf("whole process, text output, every core:\n");
    std::printf("  --runs=10000:   %7.1f ms\n", 1e3 * process_seconds("--runs=10000"));
    std::printf("  --runs=1000000: %7.1f ms\n", 1e3 * process_seconds("--runs=1000000"));
    return 0;
}
