// What-if: one plan per value of one figure, the other six as given. The
// range of values that --sweep takes; the mode itself is in modes.hpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "planner/fields.hpp"
#include "planner/plan.hpp"
#include "planner/text_table.hpp"

namespace planner {

// The most values one sweep may take.
inline constexpr std::size_t kMaxSweepValues = 1000000;

// A decimal number, exactly: (-1)^negative x digits x 10^exponent, the
// digits an integer in base 10^9, least significant limb first (none for 0).
struct Decimal {
    bool negative = false;
    std::vector<std::uint32_t> limbs;
    int exponent = 0;
};

// NAME=FROM:TO:STEP read: which figure (0 to 6, the form's order), the
// doubles of FROM, TO and STEP, and how many values FROM + k STEP there are
// for k = 0 .. count - 1. The values are computed from the decimals FROM and
// STEP as written, on one exponent.
struct SweepRange {
    int figure = 0;
    double from = 0;
    double to = 0;
    double step = 0;
    std::size_t count = 0;
    Decimal fromDecimal;
    Decimal stepDecimal;
};

// Reads the text after "--sweep=". NAME is a figure's name in the plan
// line's header; FROM, TO and STEP are in the form's number syntax. TO is
// taken in when FROM + k STEP reaches it to within a billionth of a step,
// so that 0:0.3:0.1 has four values. A STEP of 0 or one that points away
// from TO, an unknown name, or more than kMaxSweepValues values: false and
// a message line in `error`.
bool parse_sweep(std::string_view text, SweepRange& range, std::string& error);

// Value k of the sweep: FROM + k STEP computed exactly in decimal from the
// digits that were written, then rounded once to the nearest double, so that
// 0.7:0.9:0.1 gives the doubles of "0.7", "0.8" and "0.9". The digits of
// FROM and STEP are those the form's reader takes (the first 18 significant
// ones); a radix constant (&H10) is its integer.
double sweep_value(const SweepRange& range, std::size_t k);

// The sweep as a text table for the terminal: the swept figure through its
// report picture's field, and the five results as the form writes them
// (thousands separated, two decimals; coarser, with a note line above the
// headings, when the table would not fit kTextColumns otherwise), under
// headings in words. A plan that failed has its message in place of the
// results. The table is laid out from every plan first (measure), then
// written row by row.
class SweepTable {
public:
    explicit SweepTable(int figure);

    // Takes in one plan's line: the figure's value and its results, or
    // nullptr when the plan failed.
    void measure(double value, const PlanResults* results);

    // The note line, if any, and the heading lines; the layout is fixed
    // from here on.
    std::string headings();

    // One plan's line; `error` says why the plan failed when `results` is
    // nullptr.
    void append_row(std::string& out, double value, const PlanResults* results, std::string_view error) const;

private:
    std::string figure_cell(double value) const;

    int figure_;
    std::size_t figureWidth_ = 0;
    std::array<std::optional<double>, kPlanResults> largest_{}, smallest_{};
    MoneyScale scale_{};
    std::vector<TextColumn> columns_;
    std::vector<std::size_t> widths_;
};

}  // namespace planner
