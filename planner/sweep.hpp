// What-if: one plan per value of one figure, the other six as given. The
// range of values that --sweep takes; the mode itself is in modes.hpp.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace planner {

// The most values one sweep may take.
inline constexpr std::size_t kMaxSweepValues = 1000000;

// NAME=FROM:TO:STEP read: which figure (0 to 6, the form's order), and the
// values FROM + k STEP for k = 0 .. count - 1.
struct SweepRange {
    int figure = 0;
    double from = 0;
    double to = 0;
    double step = 0;
    std::size_t count = 0;
};

// Reads the text after "--sweep=". NAME is a figure's name in the plan
// line's header; FROM, TO and STEP are in the form's number syntax. TO is
// taken in when FROM + k STEP reaches it to within a billionth of a step,
// so that 0:0.3:0.1 has four values. A STEP of 0 or one that points away
// from TO, an unknown name, or more than kMaxSweepValues values: false and
// a message line in `error`.
bool parse_sweep(std::string_view text, SweepRange& range, std::string& error);

// Value k of the sweep: FROM + k STEP in one rounding, never by adding STEP
// over and over.
double sweep_value(const SweepRange& range, std::size_t k);

}  // namespace planner
