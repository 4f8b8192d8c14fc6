// The plan's results against two fixtures (tests/plan_values): near the
// equal-rate branches, values worked out in 60-digit decimal arithmetic;
// away from them, the results the program gave before its continuous form
// came in, which must not change by a bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "console/arithmetic.hpp"
#include "planner/csv.hpp"
#include "planner/detached.hpp"
#include "planner/figures.hpp"

namespace {

using planner::PlanInputs;
using planner::PlanResults;

std::vector<std::string> lines_of(const std::string& name) {
    std::ifstream file(std::string(MARQUENTIS_PLAN_VALUES_DIR) + "/" + name);
    EXPECT_TRUE(file) << name;
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> fields_of(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
    return fields;
}

class PlanValues : public ::testing::Test {
protected:
    void SetUp() override { console::establish_arithmetic(); }
    planner::DetachedPlanner planner;
};

// Every line as --csv writes it, the figures' texts read back and written
// again: the same digits mean the same bits.
TEST_F(PlanValues, AwayFromTheBranchesEveryResultAndFailureIsAsBefore) {
    const std::vector<std::string> plans = lines_of("plans.csv");
    const std::vector<std::string> expected = lines_of("expected_results.csv");
    ASSERT_EQ(expected.size(), plans.size() + 1) << "the header and one line per plan";
    EXPECT_EQ(expected.front(), planner::kPlanCsvHeader);
    std::size_t failures = 0;
    for (std::size_t n = 0; n < plans.size(); ++n) {
        PlanInputs in{};
        std::string error;
        ASSERT_TRUE(planner::parse_plan_figures(plans[n], in, error)) << plans[n] << ": " << error;
        PlanResults results{};
        std::string row;
        if (const auto failure = planner.compute(in, results)) {
            ++failures;
            planner::append_plan_row(row, in, nullptr, failure->message());
        } else {
            planner::append_plan_row(row, in, &results, {});
        }
        EXPECT_EQ(row, expected[n + 1] + "\n") << "plan " << plans[n];
    }
    EXPECT_GT(failures, 0u) << "the fixture holds failing plans too";
}

struct NearRow {
    std::string group;
    std::string step;
    PlanInputs in{};
    std::array<long double, 5> value{};
};

std::vector<NearRow> near_rows() {
    std::vector<NearRow> rows;
    for (const std::string& line : lines_of("near_branches.csv")) {
        const std::vector<std::string> f = fields_of(line);
        EXPECT_EQ(f.size(), 14u) << line;
        if (f.size() != 14) continue;
        NearRow row{f[0], f[1]};
        for (std::size_t k = 0; k < planner::kPlanFigures; ++k)
            planner::figure_at(row.in, static_cast<int>(k)) = std::strtod(f[2 + k].c_str(), nullptr);
        for (std::size_t k = 0; k < 5; ++k) row.value[k] = std::strtold(f[9 + k].c_str(), nullptr);
        rows.push_back(row);
    }
    return rows;
}

std::array<double, 5> results_array(const PlanResults& r) {
    return {r.initialMonthlyPayment, r.finalMonthlyPayment, r.savingsAtRetirement, r.initialAnnualProvision,
            r.finalAnnualProvision};
}

double ulp_of(long double value) {
    const double x = std::fabs(static_cast<double>(value));
    return std::nextafter(x, INFINITY) - x;
}

constexpr const char* kResultNames[5] = {"initial monthly payment", "final monthly payment", "savings at retirement",
                                         "initial annual provision", "final annual provision"};

// Interest k doubles from deposit growth, from inflation, or from both, for
// k = 0 (the equal-rates branch), 1, 2, 8, 2^20 and 2^40, around 3 and 7 %:
// every plan is computed, each result within 4 ulps of its value, and as k
// grows each result moves one way only (a step back of an ulp is rounding).
TEST_F(PlanValues, NearTheBranchesTheResultsAreTheirValuesAndMoveOneWay) {
    std::map<std::string, std::vector<std::pair<NearRow, std::array<double, 5>>>> groups;
    for (const NearRow& row : near_rows()) {
        if (row.group.starts_with("bound-")) continue;
        PlanResults results{};
        const auto failure = planner.compute(row.in, results);
        ASSERT_FALSE(failure) << row.group << " k = " << row.step << ": " << failure->message();
        const std::array<double, 5> got = results_array(results);
        for (std::size_t k = 0; k < 5; ++k)
            EXPECT_LE(std::fabs(got[k] - row.value[k]), 4 * ulp_of(row.value[k]))
                << row.group << " k = " << row.step << ", " << kResultNames[k] << ": " << got[k] << " against "
                << static_cast<double>(row.value[k]);
        groups[row.group].emplace_back(row, got);
    }
    EXPECT_EQ(groups.size(), 12u) << "three ways, two sides, two rates";
    for (const auto& [group, rows] : groups) {
        ASSERT_EQ(rows.size(), 6u) << group;
        for (std::size_t k = 0; k < 5; ++k) {
            const long double way = rows.back().first.value[k] - rows.front().first.value[k];
            const int sign = (way > 0) - (way < 0);
            for (std::size_t n = 1; n < rows.size(); ++n) {
                const double step = rows[n].second[k] - rows[n - 1].second[k];
                EXPECT_GE(sign == 0 ? -std::fabs(step) : sign * step, -ulp_of(rows[n].first.value[k]))
                    << group << ", " << kResultNames[k] << ": from k = " << rows[n - 1].first.step << " to k = "
                    << rows[n].first.step;
            }
        }
    }
}

// Two adjacent rates, one taking the continuous form and the other the
// general formula: each result near its value, and what the result moves
// between them beyond what its value moves (the jump) below 2^-40 of it.
TEST_F(PlanValues, AtTheContinuousFormsBoundTheResultsJumpByLessThanTwoToTheMinus40) {
    std::map<std::string, std::vector<std::pair<NearRow, std::array<double, 5>>>> pairs;
    for (const NearRow& row : near_rows()) {
        if (!row.group.starts_with("bound-")) continue;
        PlanResults results{};
        const auto failure = planner.compute(row.in, results);
        ASSERT_FALSE(failure) << row.group << " " << row.step << ": " << failure->message();
        pairs[row.group].emplace_back(row, results_array(results));
    }
    EXPECT_EQ(pairs.size(), 8u);
    long double largest = 0;
    for (const auto& [group, rows] : pairs) {
        ASSERT_EQ(rows.size(), 2u) << group;
        const auto& [within, got] = rows[0];
        const auto& [beyond, gotBeyond] = rows[1];
        ASSERT_EQ(within.step, "within");
        for (std::size_t k = 0; k < 5; ++k) {
            EXPECT_LE(std::fabs(got[k] - within.value[k]), 4 * ulp_of(within.value[k])) << group << ", " << kResultNames[k];
            const long double jump = std::fabs((static_cast<long double>(gotBeyond[k]) - got[k]) -
                                               (beyond.value[k] - within.value[k])) /
                                     std::fabs(within.value[k]);
            EXPECT_LT(jump, 0x1p-40L) << group << ", " << kResultNames[k];
            largest = std::max(largest, jump);
        }
    }
    RecordProperty("largest_jump_log2", std::to_string(static_cast<double>(std::log2(largest))));
}

}  // namespace
