// What-if: one plan per value of one figure, the other six as given, written
// as comma-separated plan lines.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "planner/plan.hpp"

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

// Takes the output in pieces as it is made.
using OutputSink = std::function<void(std::string_view)>;

// --sweep=RANGE FIGURES: the header of the plan line and one line per value,
// each as the batch mode writes it (a plan that raises a RunError carries
// its message in the error field), handed to `write` in pieces of some tens
// of kilobytes; returns 0. A sweep or figures that do not read: nothing
// written, a message line in `err` (beginning "marquentis: ", ending with
// LF) and 2. The arithmetic of the run must have been established.
int run_sweep(std::string_view range, std::string_view figures, const OutputSink& write, std::string& err);

// The same, collecting the output in `out`.
int run_sweep(std::string_view range, std::string_view figures, std::string& out, std::string& err);

}  // namespace planner
