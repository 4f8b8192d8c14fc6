#include "planner/sweep.hpp"

#include <cmath>

#include "console/number_input.hpp"
#include "planner/csv.hpp"
#include "planner/schedule.hpp"

namespace planner {
namespace {

using Real = long double;

constexpr int kFigures = 7;
// How far short of TO the last value may fall, in steps, and still be TO:
// decimal steps are not exact in binary.
constexpr Real kReachTolerance = 1e-9L;
constexpr std::size_t kChunk = 64 * 1024;

std::string usage(std::string_view what) {
    std::string message = "marquentis: --sweep=NAME=FROM:TO:STEP: ";
    message += what;
    message += '\n';
    return message;
}

int figure_named(std::string_view name) {
    for (int k = 0; k < kFigures; ++k)
        if (figure_name(k) == name) return k;
    return -1;
}

bool read_bound(std::string_view text, std::string_view which, double& value, std::string& error) {
    const console::ParsedNumber number = console::parse_number(text);
    if (number.error != console::NumberError::None) {
        error = usage(std::string(which) + " \"" + std::string(text) + "\" is not a number");
        return false;
    }
    value = number.value;
    return true;
}

}  // namespace

bool parse_sweep(std::string_view text, SweepRange& range, std::string& error) {
    const std::size_t equals = text.find('=');
    const std::size_t colon1 = text.find(':', equals == std::string_view::npos ? 0 : equals);
    const std::size_t colon2 = colon1 == std::string_view::npos ? colon1 : text.find(':', colon1 + 1);
    if (equals == std::string_view::npos || colon1 == std::string_view::npos || colon2 == std::string_view::npos ||
        text.find(':', colon2 + 1) != std::string_view::npos) {
        error = usage("\"" + std::string(text) + "\" is not of that form");
        return false;
    }
    SweepRange read;
    const std::string_view name = text.substr(0, equals);
    read.figure = figure_named(name);
    if (read.figure < 0) {
        std::string names;
        for (int k = 0; k < kFigures; ++k) {
            names += k == 0 ? "" : ", ";
            names += figure_name(k);
        }
        error = usage("no figure is named \"" + std::string(name) + "\" (the names are " + names + ")");
        return false;
    }
    if (!read_bound(text.substr(equals + 1, colon1 - equals - 1), "FROM", read.from, error) ||
        !read_bound(text.substr(colon1 + 1, colon2 - colon1 - 1), "TO", read.to, error) ||
        !read_bound(text.substr(colon2 + 1), "STEP", read.step, error))
        return false;
    if (read.step == 0) {
        error = usage("a STEP of 0 never reaches TO");
        return false;
    }
    const Real steps = (static_cast<Real>(read.to) - read.from) / read.step;
    if (steps < 0) {
        error = usage("STEP points away from TO");
        return false;
    }
    if (!(steps + kReachTolerance < static_cast<Real>(kMaxSweepValues))) {
        error = usage("more than " + std::to_string(kMaxSweepValues) + " values");
        return false;
    }
    read.count = static_cast<std::size_t>(std::floor(steps + kReachTolerance)) + 1;
    range = read;
    return true;
}

double sweep_value(const SweepRange& range, std::size_t k) {
    return static_cast<double>(static_cast<Real>(range.from) + static_cast<Real>(k) * range.step);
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
    err = "marquentis: " + std::to_string(failed) + " of " + std::to_string(range.count) + " plans failed\n";
    return console::kRunErrorStatus;
}

int run_sweep(std::string_view range, std::string_view figures, std::string& out, std::string& err) {
    out.clear();
    return run_sweep(range, figures, [&out](std::string_view piece) { out += piece; }, err);
}

}  // namespace planner
