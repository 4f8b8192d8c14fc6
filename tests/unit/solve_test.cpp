// Solving a plan for one figure: the search on functions made to show each
// of its ways (crossings, dips, failing stretches, branch points), plans
// solved back for results they were computed to give, and what --solve reads.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "console/arithmetic.hpp"
#include "planner/detached.hpp"
#include "planner/figures.hpp"
#include "planner/modes.hpp"
#include "planner/solve.hpp"

namespace {

using planner::PlanInputs;
using planner::PlanResults;
using planner::SolveOutcome;
using planner::SolveRange;

class Solve : public ::testing::Test {
protected:
    // Runs once, ahead of the first test of the suite, so the arithmetic is established before any
    // plan is computed or number read.
    static void SetUpTestSuite() { console::establish_arithmetic(); }
};

// Whether `x` is an answer: the result there is the target, or it lies on
// one side of it at x and on the other at the next double up.
::testing::AssertionResult is_answer(const planner::ResultAt& result, double target, double x) {
    const std::optional<double> here = result(x);
    if (!here) return ::testing::AssertionFailure() << "the result fails at the answer " << x;
    // An exact hit is accepted before the neighbour is looked at. The branch-point case depends on
    // this order: its function holds at 3 but fails at the next double up.
    if (*here == target) return ::testing::AssertionSuccess();
    const std::optional<double> next = result(planner::next_double_up(x));
    if (!next) return ::testing::AssertionFailure() << "the result fails above the answer " << x;
    // The second test covers a falling result that reaches the target exactly at the neighbour.
    // With target 1, here 2 and next 1, neither value is below the target, so the comparison of
    // sides alone would see no crossing.
    if ((*here < target) != (*next < target) || *next == target) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "at " << x << " the result is " << *here << " and above it " << *next
                                         << ", both on one side of " << target;
}

TEST_F(Solve, FunctionsOfEachShape) {
    struct Row {
        const char* note;
        // Gives the result at x, or nullopt where the plan fails. A failing point has no side of
        // the target, so it cannot form one end of a crossing.
        planner::ResultAt result;
        double target;
        SolveRange range;
        std::vector<double> branchPoints;
        // The number of crossings the search should report, which can be more than the one answer
        // it returns.
        std::size_t answers;
        double answer;  // the smallest, to within 1e-9 (unused without answers)
    };
    // Some cases in numbers: (x - 3)² = 1 has the roots 2 and 4, and 2 is expected. (x - 5.0001)²
    // = 1e-10 has roots just 2e-5 apart, so the scan points on both sides are above the target and
    // the dip itself must be searched. Raised by 1e-9, the same dip bottoms out above 1e-10 and
    // has no root. 1/x changes sign around 0 without ever being 0, so a change of sign across a
    // failing stretch must not count.
    const std::vector<Row> rows = {
        {"a straight line", [](double x) { return std::optional<double>(3 * x - 1); }, 0.5, {-10, 10}, {}, 1, 0.5},
        {"the target at a scan point", [](double x) { return std::optional<double>(x); }, 0, {-1, 1}, {}, 1, 0},
        {"two crossings in different pieces", [](double x) { return std::optional<double>((x - 3) * (x - 3)); }, 1,
         {0, 10}, {}, 2, 2},
        {"two crossings inside one piece, found from the dip between them",
         [](double x) { return std::optional<double>((x - 5.0001) * (x - 5.0001)); }, 1e-10, {0, 10}, {}, 2,
         5.0001 - 1e-5},
        {"a dip that stops short of the target",
         [](double x) { return std::optional<double>((x - 5.0001) * (x - 5.0001) + 1e-9); }, 1e-10, {0, 10}, {}, 0,
         0},
        {"a pole where the plan fails is no answer",
         [](double x) { return std::fabs(x) < 1e-3 ? std::nullopt : std::optional<double>(1 / x); }, 0, {-1, 1}, {}, 0,
         0},
        {"beside the pole the crossing is found",
         [](double x) { return std::fabs(x) < 1e-3 ? std::nullopt : std::optional<double>(1 / x); }, 2, {-1, 1}, {}, 1,
         0.5},
        {"a failing stretch inside a bracket is stepped around",
         [](double x) { return x > 0.2 && x < 0.3 ? std::nullopt : std::optional<double>(x); }, 0.7, {0, 1}, {}, 1,
         0.7},
        {"failing at the ends of the range",
         [](double x) { return x < 1 || x > 9 ? std::nullopt : std::optional<double>(x * x); }, 16, {0, 10}, {}, 1, 4},
        {"a value that holds only at its branch point",
         [](double x) { return x != 3 && std::fabs(x - 3) < 1e-9 ? std::nullopt : std::optional<double>(x); }, 3,
         {0, 10}, {3}, 1, 3},
        {"without the branch point it is not found",
         [](double x) { return x != 3 && std::fabs(x - 3) < 1e-9 ? std::nullopt : std::optional<double>(x); }, 3,
         {0, 10}, {}, 0, 0},
        {"a range of tiny and huge magnitudes", [](double x) { return std::optional<double>(x); }, 1e-300, {0, 1e300},
         {}, 1, 1e-300},
    };
    for (const Row& row : rows) {
        const SolveOutcome outcome = planner::solve(row.result, row.target, row.range, row.branchPoints);
        EXPECT_EQ(outcome.answers, row.answers) << row.note;
        // Having no answer and being flat are separate outcomes: the rows without answers vary,
        // they just miss the target.
        EXPECT_FALSE(outcome.flat) << row.note;
        EXPECT_EQ(outcome.answer.has_value(), row.answers != 0) << row.note;
        if (!outcome.answer) continue;
        // The tolerance is absolute for answers up to 1 in size and relative above that.
        EXPECT_NEAR(*outcome.answer, row.answer, 1e-9 * std::max(1.0, std::fabs(row.answer))) << row.note;
        // For an answer of 1e-300 the absolute tolerance above would let even 0 pass, so the ratio
        // is compared instead.
        if (row.answer != 0 && std::fabs(row.answer) < 1e-200) {
            EXPECT_NEAR(*outcome.answer / row.answer, 1, 1e-12) << row.note;
        }
        EXPECT_TRUE(is_answer(row.result, row.target, *outcome.answer)) << row.note;
        // Bisection to adjacent doubles, not a fixed tolerance: a few hundred
        // evaluations beyond the scan.
        EXPECT_LE(outcome.evaluations, planner::kSolvePieces + 1 + 600) << row.note;
    }
}

TEST_F(Solve, AFlatResultHasNoAnswerWhateverTheTarget) {
    const planner::ResultAt flat = [](double) { return std::optional<double>(42); };
    // 42 is the value the function has everywhere. Even then no answer is given, since every x
    // would do equally well; 41 is a target it never reaches.
    for (double target : {42.0, 41.0}) {
        const SolveOutcome outcome = planner::solve(flat, target, {0, 1});
        EXPECT_TRUE(outcome.flat) << target;
        EXPECT_FALSE(outcome.answer) << target;
        // The least and greatest results seen are reported for a flat outcome too, and here they
        // coincide.
        EXPECT_EQ(outcome.least, 42);
        EXPECT_EQ(outcome.greatest, 42);
    }
    // Flat up to rounding is flat; a small real slope is not.
    const planner::ResultAt wobbling = [](double x) { return std::optional<double>(1e6 + (x > 0.5 ? 1e-9 : 0)); };
    EXPECT_TRUE(planner::solve(wobbling, 1e6, {0, 1}).flat);
    // Over [0, 1] this changes by 1, a millionth of its value, which must count as a real slope.
    const planner::ResultAt sloped = [](double x) { return std::optional<double>(1e6 + x); };
    EXPECT_FALSE(planner::solve(sloped, 1e6 + 0.25, {0, 1}).flat);
}

// Plans of each shape; every figure solved back for every result the plan
// gave. A result that does not depend on the figure is flat, and only such.
TEST_F(Solve, PlansSolvedBackForTheirOwnResults) {
    struct Plan {
        const char* note;
        PlanInputs in;
    };
    const std::vector<Plan> plans = {
        {"general branches", {8, 3, 2, 10000, 40000, 25, 20}},
        {"both equal-rates branches", {5, 5, 5, 0, 100, 2, 3}},
        {"inflation equal to interest only", {6, 6, 2, 5000, 30000, 30, 25}},
        {"deposit growth equal to interest only", {4, 2.5, 4, 20000, 25000, 15, 30}},
        {"a lump sum alone", {7, 2, 3, 250000, 0, 20, 25}},
        {"negative deposits: the lump sum is more than enough", {6, 2, 2, 2000000, 20000, 20, 20}},
    };
    planner::DetachedPlanner detached;
    for (const Plan& plan : plans) {
        PlanResults original{};
        ASSERT_FALSE(detached.compute(plan.in, original)) << plan.note;
        for (int figure = 0; figure < static_cast<int>(planner::kPlanFigures); ++figure) {
            for (int result = 0; result < static_cast<int>(planner::kPlanResults); ++result) {
                const std::string where = std::string(plan.note) + ": " + std::string(planner::figure_name(figure)) +
                                          " for " + std::string(planner::kResultFields[result].name);
                const double target = original.*planner::kResultFields[result].member;
                const planner::ResultAt at = planner::plan_result(detached, plan.in, figure, result);
                const SolveRange range = planner::kDefaultSolveRanges[figure];
                const SolveOutcome outcome =
                    planner::solve(at, target, range, planner::branch_points(plan.in, figure));
                const double x = planner::figure_at(const_cast<PlanInputs&>(plan.in), figure);
                if (outcome.flat) {
                    // Then the result is the same, up to rounding, at the
                    // figure itself and at both ends.
                    for (double end : {range.low, range.high}) {
                        if (const std::optional<double> there = at(end)) {
                            EXPECT_NEAR(*there, target, 1e-8 * std::fabs(target) + 1e-9) << where << " at " << end;
                        }
                    }
                    EXPECT_FALSE(outcome.answer) << where;
                    continue;
                }
                ASSERT_TRUE(outcome.answer) << where;
                EXPECT_TRUE(is_answer(at, target, *outcome.answer)) << where;
                // A result that is 0 but for rounding (the savings of a plan
                // that wants no income) crosses its own noise anywhere: only
                // the answer itself can be checked.
                if (std::fabs(target) < 1e-6) continue;
                if (outcome.answers == 1)
                    EXPECT_NEAR(*outcome.answer, x, 1e-6 * std::max(1.0, std::fabs(x))) << where;
                else
                    EXPECT_LE(*outcome.answer, x + 1e-6 * std::max(1.0, std::fabs(x))) << where;
            }
        }
        // The monthly deposit depends on each of these in every plan.
        for (const char* name : {"interest", "lump_sum", "years_until"}) {
            const int figure = planner::figure_named(name);
            const SolveOutcome outcome =
                planner::solve(planner::plan_result(detached, plan.in, figure, 0), original.initialMonthlyPayment,
                               planner::kDefaultSolveRanges[figure], planner::branch_points(plan.in, figure));
            EXPECT_FALSE(outcome.flat) << plan.note << ": " << name;
        }
    }
}

TEST_F(Solve, YearsUntilRetirementAcrossZero) {
    // 0 years divide by zero; on either side of it the deposit runs off to
    // opposite infinities, which is no answer.
    planner::DetachedPlanner detached;
    // The 0 in the sixth place is the years until retirement, figure 5 counted from 0, and is the
    // value the search replaces.
    const PlanInputs in{8, 3, 3, 0, 40000, 0, 20};
    const planner::ResultAt at = planner::plan_result(detached, in, 5, 0);
    ASSERT_FALSE(at(0));
    // The range spans the failing point but ends well short of the 33 years that a deposit of 500
    // takes, so the one change of side in it is the false one at zero.
    const SolveOutcome none = planner::solve(at, 500, {-10, 10});
    EXPECT_FALSE(none.answer);
    EXPECT_EQ(none.answers, 0u);
    // Widened to 40, the range holds both the false crossing and the real one, and exactly one
    // must be counted.
    const SolveOutcome beyond = planner::solve(at, 500, {-10, 40});
    ASSERT_TRUE(beyond.answer);
    EXPECT_EQ(beyond.answers, 1u);
    EXPECT_NEAR(*beyond.answer, 33.03, 0.01);
    EXPECT_TRUE(is_answer(at, 500, *beyond.answer));
    // The default range starts on the failing point itself. The answers are compared for exact
    // equality: with bisection down to adjacent doubles, a different range must still end on the
    // same double.
    const SolveOutcome fromZero = planner::solve(at, 500, planner::kDefaultSolveRanges[5]);
    EXPECT_EQ(fromZero.answer, beyond.answer);
}

TEST_F(Solve, NoAnswerSaysWhatTheResultDoes) {
    struct Row {
        const char* note;
        std::string solve, target, figures;
        // The beginnings of the lines, in order. Where a line goes on with a computed number that
        // is not pinned down, the text here stops before it.
        std::vector<std::string> errLines;
    };
    const std::vector<Row> rows = {
        {"out of reach",
         "years_until",
         "initial_monthly_payment=-500",
         "8,3,3,0,40000,x,20",
         {"marquentis: no value of years_until in [0, 200] gives initial_monthly_payment = -500",
          "marquentis: at 0 the plan fails (Division by zero), at 200 initial_monthly_payment = ",
          "marquentis: on the way it goes from "}},
        {"a result that does not depend on the figure",
         "lump_sum=0:1E7",
         "savings_at_retirement=800000",
         "8,3,3,x,40000,25,20",
         {"marquentis: no value of lump_sum in [0, 1E7] gives savings_at_retirement = 800000",
          "marquentis: at 0 savings_at_retirement = 1070559.3868330158, at 1E7 savings_at_retirement = ",
          "marquentis: savings_at_retirement does not depend on lump_sum in this plan"}},
        {"no years of retirement: the deposit does not depend on the income",
         "provision",
         "initial_monthly_payment=-12.5",
         "8,3,3,1000,x,25,0",
         {"marquentis: no value of provision in [0, 1E9] gives initial_monthly_payment = -12.5", "marquentis: at 0 ",
          "marquentis: initial_monthly_payment does not depend on provision in this plan"}},
    };
    for (const Row& row : rows) {
        std::string out, err;
        // A question that reads well but has no answer returns 1, with the explanation in `err`
        // and nothing in `out`.
        EXPECT_EQ(planner::run_solve(row.solve, row.target, row.figures, planner::SolveOutput::Text, false, false, out,
                                     err),
                  1)
            << row.note;
        EXPECT_EQ(out, "") << row.note;
        std::vector<std::string> lines;
        for (std::size_t start = 0; start < err.size();) {
            const std::size_t end = err.find('\n', start);
            lines.push_back(err.substr(start, end - start));
            start = end + 1;
        }
        // Fatal on a mismatch, because the loop below indexes both lists by the same k.
        ASSERT_EQ(lines.size(), row.errLines.size()) << row.note << ": " << err;
        // rfind with position 0 can match at the start of the line and nowhere else, so this asks
        // whether the line begins with the expected text.
        for (std::size_t k = 0; k < lines.size(); ++k)
            EXPECT_EQ(lines[k].rfind(row.errLines[k], 0), 0u) << row.note << ": " << lines[k];
    }
}

TEST_F(Solve, WhatTheOptionsRead) {
    struct Row {
        const char* note;
        std::string solve, target, figures;
        std::string errHas;  // empty: read
        int figure = 0;
        SolveRange range{};
        int result = 0;
        double target_ = 0;
    };
    const std::vector<Row> rows = {
        {"the default range", "years_until", "initial_monthly_payment=500", "8,3,3,0,40000,x,20", "", 5, {0, 200}, 0,
         500},
        {"a range, in the form's syntax", "lump_sum=-1D3:&H10", "final_annual_provision=1E5", "8,3,3,x,40000,25,20",
         "", 3, {-1000, 16}, 4, 1e5},
        {"x first", "interest", "savings_at_retirement=1", "x,3,3,0,40000,25,20", "", 0, {-50, 50}, 2, 1},
        {"an unknown figure", "rate", "initial_monthly_payment=1", "x,3,3,0,40000,25,20",
         "--solve=NAME[=LO:HI]: no figure is named \"rate\" (the names are interest, inflation"},
        {"a range without its colon", "interest=1", "initial_monthly_payment=1", "x,3,3,0,40000,25,20",
         "\"1\" is not of the form LO:HI"},
        {"a range the wrong way round", "interest=5:1", "initial_monthly_payment=1", "x,3,3,0,40000,25,20",
         "LO must be below HI"},
        {"an empty range", "interest=5:5", "initial_monthly_payment=1", "x,3,3,0,40000,25,20", "LO must be below HI"},
        {"a bound that is not a number", "interest=a:5", "initial_monthly_payment=1", "x,3,3,0,40000,25,20",
         "LO \"a\" is not a number"},
        {"an unknown result", "interest", "payment=1", "x,3,3,0,40000,25,20",
         "--for=RESULT=VALUE: no result is named \"payment\" (the names are initial_monthly_payment, "},
        {"a target without its value's sign", "interest", "initial_monthly_payment", "x,3,3,0,40000,25,20",
         "\"initial_monthly_payment\" is not of that form"},
        {"a value that is not a number", "interest", "initial_monthly_payment=lots", "x,3,3,0,40000,25,20",
         "VALUE \"lots\" is not a number"},
        {"no x", "interest", "initial_monthly_payment=1", "8,3,3,0,40000,25,20",
         "the figures have no x in the place of interest"},
        {"two of them", "interest", "initial_monthly_payment=1", "x,3,3,x,40000,25,20", "more than one x"},
        {"x in another place", "interest", "initial_monthly_payment=1", "8,3,3,0,40000,x,20",
         "the x stands in the place of years_until, but the figure solved is interest"},
        {"x past the seventh figure", "interest", "initial_monthly_payment=1", "8,3,3,0,40000,25,20,x",
         "the x stands in the place of no figure"},
        {"another figure that does not read", "interest", "initial_monthly_payment=1", "x,3,3,y,40000,25,20",
         "the lump_sum figure \"y\" is not a number"},
        {"too few figures", "interest", "initial_monthly_payment=1", "x,3,3", "a plan is seven figures"},
        {"a capital X is an x too", "interest", "savings_at_retirement=1", "X,3,3,0,40000,25,20", "", 0, {-50, 50}, 2,
         1},
        {"two of them, one a capital", "interest", "initial_monthly_payment=1", "x,3,3,X,40000,25,20",
         "more than one x"},
    };
    for (const Row& row : rows) {
        planner::SolveQuestion question;
        std::string error;
        const bool read = planner::read_solve_question(row.solve, row.target, row.figures, question, error);
        EXPECT_EQ(read, row.errHas.empty()) << row.note << ": " << error;
        if (!read) {
            EXPECT_NE(error.find(row.errHas), std::string::npos) << row.note << ": " << error;
            EXPECT_EQ(error.rfind("marquentis: ", 0), 0u) << row.note;
            EXPECT_EQ(error.back(), '\n') << row.note;
            continue;
        }
        EXPECT_EQ(question.figure, row.figure) << row.note;
        EXPECT_EQ(question.range.low, row.range.low) << row.note;
        EXPECT_EQ(question.range.high, row.range.high) << row.note;
        EXPECT_EQ(question.result, row.result) << row.note;
        EXPECT_EQ(question.target, row.target_) << row.note;
        EXPECT_EQ(planner::figure_at(question.inputs, row.figure), 0) << row.note;
    }
}

TEST_F(Solve, NumbersAsWritten) {
    // Round values turn to the E form somewhere above 800000 and no later than 1E7, while
    // 12345678.9, whose digits are needed anyway, stays plain. 33.027472037328884 has 17
    // significant digits, which is as many as a double can need to be read back unchanged.
    const std::vector<std::pair<double, std::string>> rows = {
        {0, "0"},         {200, "200"},      {-50, "-50"},       {800000, "800000"},   {1e9, "1E9"},
        {-1e9, "-1E9"},   {1e7, "1E7"},      {12345678.9, "12345678.9"}, {2.5e-7, "2.5E-7"}, {0.001, "0.001"},
        {33.027472037328884, "33.027472037328884"}, {1e300, "1E300"},
    };
    for (const auto& [value, text] : rows) EXPECT_EQ(planner::solve_number_text(value), text) << value;
}

// Questions at the edges of the search, each a fault it once had: an answer
// beside a pole, in a narrow range, in a range that mostly fails; a result
// equal to its flat value; noise beside a branch, which is no answer; and a
// schedule refused after the answer is found.
TEST_F(Solve, AtTheEdgesOfTheSearch) {
    struct Row {
        const char* note;
        std::string solve, target, figures;
        planner::SolveOutput output;
        int status;
        std::string errHas;  // for status 1
    };
    using enum planner::SolveOutput;
    const std::vector<Row> rows = {
        {"beside the pole at 0 years, beyond the value at the first scan point", "years_until",
         "initial_monthly_payment=200000", "8,3,3,0,40000,x,20", Text, 0, ""},
        {"beside the pole, from below", "years_until=-1:1", "initial_monthly_payment=-1E15", "8,3,3,0,40000,x,20", Text,
         0, ""},
        {"a range narrower than the old flatness test", "interest=8:8.000000001", "initial_monthly_payment=846.0957247",
         "x,3,3,0,40000,25,20", Text, 0, ""},
        {"years in a range of a ten-millionth", "years_until=25:25.0000001", "initial_monthly_payment=846.0957247",
         "8,3,3,0,40000,x,20", Text, 0, ""},
        {"a range whose scan points nearly all overflow", "interest=-1E6:1E6", "initial_monthly_payment=300",
         "x,3,3,0,40000,25,20", Text, 0, ""},
        {"a flat result equal to the target", "interest", "final_annual_provision=154297.02122787898",
         "x,3,3,0,40000,25,20", Text, 1,
         "marquentis: every value of interest in [-50, 50] gives final_annual_provision = 154297.02122787898, so no "
         "one value is the answer\n"},
        {"beside a branch the payment does not reach the target", "interest=2.99999999:3.00000001",
         "initial_monthly_payment=2666.67", "x,3,3,0,40000,25,20", Text, 1,
         "marquentis: no value of interest in [2.99999999, 3.00000001] gives initial_monthly_payment = 2666.67\n"},
        {"a schedule too long for the answer found", "years_until=1:1E6", "initial_monthly_payment=0.3",
         "0.001,0,0,0,40000,x,20", Schedule, 1, "marquentis: a schedule of more than 100000 rows is refused\n"},
    };
    planner::DetachedPlanner detached;
    for (const Row& row : rows) {
        std::string out, err;
        EXPECT_EQ(planner::run_solve(row.solve, row.target, row.figures, row.output, false, false, out, err),
                  row.status)
            << row.note << ": " << err;
        if (row.status != 0) {
            EXPECT_EQ(out, "") << row.note;
            EXPECT_NE(err.find(row.errHas), std::string::npos) << row.note << ": " << err;
            EXPECT_EQ(err.find("no value") != std::string::npos, row.errHas.find("no value") != std::string::npos)
                << row.note << ": one consistent message: " << err;
        }
        planner::SolveQuestion q;
        std::string error;
        ASSERT_TRUE(planner::read_solve_question(row.solve, row.target, row.figures, q, error)) << row.note;
        const planner::ResultAt at = planner::plan_result(detached, q.inputs, q.figure, q.result);
        const SolveOutcome outcome =
            planner::solve(at, q.target, q.range, planner::branch_points(q.inputs, q.figure));
        EXPECT_EQ(outcome.answer.has_value(), row.status == 0 || row.output == Schedule) << row.note;
        if (outcome.answer) {
            EXPECT_TRUE(is_answer(at, q.target, *outcome.answer)) << row.note;
        }
    }
}

// Random plans, each solved for one figure and one result whose target came
// from a point of the figure's default range: anywhere in it, beside a
// branch point (another rate) or beside the pole at 0 years. The search
// finds an answer, or says the result is flat and the target within it.
TEST_F(Solve, TargetsFromPointsOfTheRangeAreFound) {
    std::mt19937_64 random(27);
    const auto uniform = [&](double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); };
    const auto chance = [&](double p) { return uniform(0, 1) < p; };
    planner::DetachedPlanner detached;
    std::size_t asked = 0, nearBranches = 0, nearPoles = 0, flat = 0;
    for (int n = 0; n < 600; ++n) {
        PlanInputs in{uniform(-5, 15), uniform(-2, 10), uniform(-2, 10), chance(0.5) ? 0 : uniform(0, 1e6),
                      uniform(0, 1e5),  uniform(1, 45),  uniform(1, 35)};
        if (chance(0.2)) in.inflationRatePct = in.interestRatePct;
        if (chance(0.2)) in.depositInflationPct = in.interestRatePct;
        const int figure = static_cast<int>(random() % planner::kPlanFigures);
        const int result = static_cast<int>(random() % planner::kPlanResults);
        const SolveRange range = planner::kDefaultSolveRanges[static_cast<std::size_t>(figure)];
        const std::vector<double> branches = planner::branch_points(in, figure);
        double x = uniform(range.low, range.high);
        if (!branches.empty() && chance(0.4)) {
            const double branch = branches[random() % branches.size()];
            x = chance(0.2) ? branch : branch + (chance(0.5) ? 1 : -1) * std::pow(10.0, -uniform(1, 15));
            ++nearBranches;
        } else if (figure == planner::figure_named("years_until") && chance(0.4)) {
            x = std::pow(10.0, -uniform(1, 12));
            ++nearPoles;
        }
        const planner::ResultAt at = planner::plan_result(detached, in, figure, result);
        const std::optional<double> target = at(x);
        if (!target) continue;
        ++asked;
        const std::string where = "plan " + std::to_string(n) + ": " + std::string(planner::figure_name(figure)) +
                                  " = " + planner::solve_number_text(x) + " for " +
                                  std::string(planner::kResultFields[static_cast<std::size_t>(result)].name) + " = " +
                                  planner::solve_number_text(*target);
        const SolveOutcome outcome = planner::solve(at, *target, range, branches);
        if (outcome.flat) {
            ++flat;
            EXPECT_TRUE(outcome.flatAtTarget) << where;
            continue;
        }
        ASSERT_TRUE(outcome.answer) << where;
        EXPECT_TRUE(is_answer(at, *target, *outcome.answer)) << where;
    }
    EXPECT_GT(asked, 500u);
    EXPECT_GT(nearBranches, 50u);
    EXPECT_GT(nearPoles, 10u);
    EXPECT_GT(flat, 0u) << "results that do not depend on the figure are among them";
}

}  // namespace
