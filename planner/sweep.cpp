#include "planner/sweep.hpp"

#include <cmath>

#include "console/number_input.hpp"
#include "planner/figures.hpp"

namespace planner {
namespace {

using Real = long double;

// How far short of TO the last value may fall, in steps, and still be TO:
// decimal steps are not exact in binary.
constexpr Real kReachTolerance = 1e-9L;

std::string usage(std::string_view what) {
    std::string message = "marquentis: --sweep=NAME=FROM:TO:STEP: ";
    message += what;
    message += '\n';
    return message;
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
        error = usage("no figure is named \"" + std::string(name) + "\" (the names are " + figure_names(", ") + ")");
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

}  // namespace planner
