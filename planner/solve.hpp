// Solving a plan the other way round: the value of one figure at which one
// of the five results reaches a target, exact in the plan's own arithmetic.
//
// The search works on any result given as a function of the figure, so it
// knows nothing of plans: solve_plan puts a plan behind it.
//
// 1. Scan: the range is cut into kSolvePieces equal pieces and the result is
//    taken at each of their ends. A plan that fails at a point (a RunError)
//    gives no value there. Beside each such point the edge of its failing
//    stretch is found, to adjacent doubles, from the neighbouring point that
//    holds, and the part between the two is scanned in kStretchPieces pieces
//    of its own: next to a pole (0 years until retirement) the result runs
//    off far beyond its value at the first scan point, and the answers there
//    are seen. Points on either side of a failing stretch are neighbours.
// 2. Every pair of neighbouring values on opposite sides of the target is a
//    bracket, bisected down to two adjacent doubles. A bisection point where
//    the plan fails is stepped around: the failing stretch's edges are found
//    on both sides, and the search goes on in the part that still holds the
//    change of side. A change of side that only happens across the failing
//    stretch (a pole, such as 0 years until retirement) is no answer.
// 3. A value that comes closer to the target than both its neighbours (a
//    dip toward it) may hide two crossings inside one piece: where a
//    parabola through the three points says the dip could reach the target,
//    the piece is searched for its extreme value, and if that passes the
//    target both crossings are bisected.
//
// A result that moves over the whole scan by no more than rounding moves it
// from a point to the next double (see kFlatRoundingSteps) does not depend on
// the figure: it has no answer, whatever the target; when the target lies
// within what it moves, every value of the range gives it. A result that
// changes beyond its rounding, however narrow the range, is searched.
//
// Answers closer together than a millionth of a piece are one answer: where
// rounding makes the result waver around the target (beside a removable
// singularity, such as inflation close to interest) it crosses many times
// within a few doubles.
//
// An answer x is a double at which the result equals the target, or where
// it lies on one side of the target at x and on the other at the next double
// up. The smallest answer is reported with the count of all found.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>
#include <string_view>

#include "planner/figures.hpp"
#include "planner/plan.hpp"

namespace planner {

class DetachedPlanner;

// The index of the result named `name`, or -1.
int result_named(std::string_view name);

// All five names in order, `separator` between them.
std::string result_names(std::string_view separator);

// A closed range of a figure, low below high.
struct SolveRange {
    double low = 0;
    double high = 0;
};

// The range searched when none is given, for each figure in the form's
// order: rates from -50 to 50 % a year, a lump sum of -10^9 (a debt) to
// 10^9, an income of 0 to 10^9 a year, 0 to 200 years. Beyond such rates the
// plan's growth factors over decades dwarf the capital needed, and what the
// results show there is rounding.
inline constexpr std::array<SolveRange, kPlanFigures> kDefaultSolveRanges{{
    {-50, 50},
    {-50, 50},
    {-50, 50},
    {-1e9, 1e9},
    {0, 1e9},
    {0, 200},
    {0, 200},
}};

// How many equal pieces the range is scanned in.
inline constexpr std::size_t kSolvePieces = 512;

// The most dips that are searched for two hidden crossings.
inline constexpr std::size_t kMaxDipsSearched = 16;

// A flat result moves over the range by no more than kFlatSpread of its
// size, and by no more than kFlatRoundingSteps times the most it moves from
// a point of the scan to the next double (what rounding alone moves it),
// taken at about kRoundingSamples points.
inline constexpr double kFlatSpread = 1e-8;
inline constexpr double kFlatRoundingSteps = 16;
inline constexpr std::size_t kRoundingSamples = 8;

// How many equal pieces the stretch between a point that holds and the edge
// of its failing neighbour's stretch is scanned in.
inline constexpr std::size_t kStretchPieces = 64;

// A result as a function of the figure: its value at x, or nothing where the
// plan fails.
using ResultAt = std::function<std::optional<double>(double x)>;

struct SolveOutcome {
    std::optional<double> answer;  // the smallest answer found
    std::size_t answers = 0;       // how many were found
    // The result does not depend on the figure (and there is no answer).
    bool flat = false;
    // Flat, and the target lies within what it moves by (and a rounding
    // step beyond): every value of the range gives it, to rounding, so no
    // one value is the answer.
    bool flatAtTarget = false;
    // The smallest and largest value seen in the scan; unset when the
    // result failed at every point.
    std::optional<double> least;
    std::optional<double> greatest;
    std::size_t evaluations = 0;  // how many times `result` was called
};

// Searches `range` for the values of x at which result(x) reaches `target`.
// `branchPoints` are scanned too: values of x where the result takes a branch
// of its own, which may hold where the doubles around them fail.
SolveOutcome solve(const ResultAt& result, double target, SolveRange range,
                   std::span<const double> branchPoints = {});

// Where the plan `in` takes an equal-rates branch as figure `figureIndex`
// varies: the other rates that the interest rate is compared with, or the
// interest rate that inflation or deposit growth is compared with.
std::vector<double> branch_points(const PlanInputs& in, int figureIndex);

// The result numbered `resultIndex` of the plan `in` with figure
// `figureIndex` set to x, computed by `planner`.
ResultAt plan_result(DetachedPlanner& planner, const PlanInputs& in, int figureIndex, int resultIndex);

// The adjacent double above x (toward +infinity).
double next_double_up(double x);

// What --solve is asked: the plan with x in the place of one figure, the
// range searched, and the result and its target.
struct SolveQuestion {
    PlanInputs inputs{};  // the figure solved is 0 here
    int figure = 0;
    SolveRange range;
    int result = 0;
    double target = 0;
};

// Reads the texts after "--solve=" (NAME or NAME=LO:HI, NAME a figure's name,
// LO below HI, both in the form's number syntax; without them the figure's
// default range), after "--for=" (RESULT=VALUE, RESULT a result's name in
// the CSV header) and the figures, which hold "x" or "X" in NAME's place and
// there only. False with a message line in `error` (beginning "marquentis: ",
// ending with LF) when one does not read.
bool read_solve_question(std::string_view solve, std::string_view target, std::string_view figures,
                         SolveQuestion& question, std::string& error);

// A figure or result as --solve writes it: the shortest text that reads back
// as the same double, in the form's number syntax: plain digits unless an
// exponent ("E" and its digits) saves more than three characters (800000,
// 1E9, 12345678.9, 2.5E-7).
std::string solve_number_text(double value);

}  // namespace planner
