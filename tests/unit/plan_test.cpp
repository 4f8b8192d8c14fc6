// The plan calculation: the worked examples, the two equal-rates branches,
// and where the arithmetic ends a plan that cannot be computed.
//
// Expected figures beyond the worked examples come from the closed forms of
// the model evaluated at 200-bit precision.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/arithmetic.hpp"
#include "fakes.hpp"
#include "planner/plan.hpp"

namespace {

using planner::PlanInputs;
using planner::PlanResults;

double to_cents(double x) { return std::round(x * 100) / 100; }

class Plan : public ::testing::Test {
protected:
    void SetUp() override {
        console::establish_arithmetic();
        fc.console.run.errorTrap = true;
    }

    fakes::FakeConsole fc;
};

struct FiguresCase {
    const char* note;
    PlanInputs in;
    PlanResults expected;
};

void expect_results(const PlanResults& got, const PlanResults& expected, double relative, const char* note) {
    const auto near = [&](double g, double e, const char* field) {
        EXPECT_NEAR(g, e, std::fabs(e) * relative) << note << ": " << field;
    };
    near(got.initialMonthlyPayment, expected.initialMonthlyPayment, "initialMonthlyPayment");
    near(got.finalMonthlyPayment, expected.finalMonthlyPayment, "finalMonthlyPayment");
    near(got.savingsAtRetirement, expected.savingsAtRetirement, "savingsAtRetirement");
    near(got.initialAnnualProvision, expected.initialAnnualProvision, "initialAnnualProvision");
    near(got.finalAnnualProvision, expected.finalAnnualProvision, "finalAnnualProvision");
}

TEST_F(Plan, WorkedExamplesComeOutToTheCent) {
    const std::vector<FiguresCase> cases = {
        {"general branches", {10, 5, 5, 0, 100, 1, 1}, {7.93, 8.33, 102.54, 105.13, 110.52}},
        {"both equal-rates branches: P0 = A T2 / T1 = 150",
         {5, 5, 5, 0, 100, 2, 3},
         {12.50, 13.81, 331.55, 110.52, 128.40}},
    };
    for (const auto& row : cases) {
        PlanResults out{};
        compute_plan(fc.console, row.in, out);
        EXPECT_EQ(to_cents(out.initialMonthlyPayment), row.expected.initialMonthlyPayment) << row.note;
        EXPECT_EQ(to_cents(out.finalMonthlyPayment), row.expected.finalMonthlyPayment) << row.note;
        EXPECT_EQ(to_cents(out.savingsAtRetirement), row.expected.savingsAtRetirement) << row.note;
        EXPECT_EQ(to_cents(out.initialAnnualProvision), row.expected.initialAnnualProvision) << row.note;
        EXPECT_EQ(to_cents(out.finalAnnualProvision), row.expected.finalAnnualProvision) << row.note;
    }
}

// In each of these plans the branch not taken would fail: with F = I the
// general capital formula divides by i - f = 0, and with D = I the general
// deposit factor divides 0 by 0. So a wrong branch shows as a RunError, a
// wrong formula in the right branch as a wrong figure.
TEST_F(Plan, EqualityTestsOnTheEnteredPercentagesChooseTheBranches) {
    const std::vector<FiguresCase> cases = {
        {"F = I only: capital from the equal-rates branch",
         {5, 5, 3, 0, 100, 2, 3},
         {12.751666622223915, 13.540185648839973, 331.55127542269429, 110.51709180756476, 128.40254166877415}},
        {"D = I only: deposit factor from the equal-rates branch",
         {5, 3, 5, 0, 100, 2, 3},
         {11.656671065909091, 12.882613863616588, 309.18273272679811, 106.18365465453596, 116.18342427282831}},
        {"a lump sum beyond the capital needed: negative deposits, savings still S",
         {8, 3, 3, 1000000, 40000, 25, 20},
         {-4993.7006023207681, -10571.664258071789, 1070559.3868330158, 84680.000664506987, 154297.02122787897}},
    };
    for (const auto& row : cases) {
        PlanResults out{};
        EXPECT_NO_THROW(compute_plan(fc.console, row.in, out)) << row.note;
        expect_results(out, row.expected, 1e-12, row.note);
    }
}

struct ModelCase {
    const char* note;
    PlanInputs in;
    bool inflationEqualsInterest;
    bool depositGrowthEqualsInterest;
};

// The record the results and the schedule read: the branches as taken, and
// each quantity what its name says, tied to the results shown.
TEST_F(Plan, TheModelHoldsTheBranchesTakenAndTheQuantitiesTheResultsAreMadeOf) {
    const std::vector<ModelCase> cases = {
        {"general", {10, 5, 5, 0, 100, 1, 1}, false, false},
        {"F = I", {5, 5, 3, 1000, 100, 2, 3}, true, false},
        {"D = I", {5, 3, 5, 1000, 100, 2, 3}, false, true},
        {"both", {5, 5, 5, 0, 100, 2, 3}, true, true},
        {"+0 equals -0", {0, -0.0, -0.0, 0, 100, 2, 3}, true, true},
    };
    for (const ModelCase& c : cases) {
        const planner::PlanModel m = planner::model_plan(fc.console, c.in);
        EXPECT_EQ(m.inflationEqualsInterest, c.inflationEqualsInterest) << c.note;
        EXPECT_EQ(m.depositGrowthEqualsInterest, c.depositGrowthEqualsInterest) << c.note;
        EXPECT_EQ(m.interestRate, c.in.interestRatePct / 100) << c.note;
        EXPECT_EQ(m.inflationRate, c.in.inflationRatePct / 100) << c.note;
        EXPECT_EQ(m.depositGrowthRate, c.in.depositInflationPct / 100) << c.note;
        const double t1 = c.in.yearsUntilRetirement, t2 = c.in.yearsOfRetirement;
        EXPECT_DOUBLE_EQ(m.interestGrowthToRetirement, std::exp(m.interestRate * t1)) << c.note;
        EXPECT_DOUBLE_EQ(m.depositGrowthToRetirement, std::exp(m.depositGrowthRate * t1)) << c.note;
        EXPECT_DOUBLE_EQ(m.inflationToRetirement, std::exp(m.inflationRate * t1)) << c.note;
        EXPECT_DOUBLE_EQ(m.inflationInRetirement, std::exp(m.inflationRate * t2)) << c.note;
        EXPECT_DOUBLE_EQ(m.interestGrowthInRetirement, std::exp(m.interestRate * t2)) << c.note;
        EXPECT_DOUBLE_EQ(m.lumpSumGrown, c.in.startingLumpSum * m.interestGrowthToRetirement) << c.note;
        EXPECT_DOUBLE_EQ(m.startingDepositRate, (m.capitalNeeded - m.lumpSumGrown) * m.depositFactor) << c.note;

        PlanResults out{};
        compute_plan(fc.console, c.in, out);
        const PlanResults fromModel = planner::results_of(fc.console, c.in, m);
        EXPECT_EQ(fromModel.initialMonthlyPayment, out.initialMonthlyPayment) << c.note;
        EXPECT_EQ(fromModel.savingsAtRetirement, out.savingsAtRetirement) << c.note;
        EXPECT_EQ(fromModel.finalAnnualProvision, out.finalAnnualProvision) << c.note;
        EXPECT_DOUBLE_EQ(out.initialMonthlyPayment * 12, m.startingDepositRate) << c.note;
        EXPECT_DOUBLE_EQ(out.savingsAtRetirement, m.capitalNeeded) << c.note;
        EXPECT_EQ(out.initialAnnualProvision, c.in.annualProvision * m.inflationToRetirement) << c.note;
    }
}

// 7 and the next double above it are two percentages whose fractions are
// the same double. The branches go by the percentages, so the model says the
// rates differ; the continuous form for rates that close still gives the
// equal-rates plan's results, to the bit (its factors are exactly 1 at a
// rate gap of 0), where the general formula would divide 0 by 0.
TEST_F(Plan, TheBranchesCompareThePercentagesNotTheFractions) {
    const double justAbove7 = std::nextafter(7.0, 8.0);
    ASSERT_EQ(static_cast<double>(static_cast<long double>(justAbove7) / 100),
              static_cast<double>(static_cast<long double>(7.0) / 100));
    struct Case {
        PlanInputs in;
        PlanInputs sameFractions;
    };
    const std::vector<Case> cases = {{{7, justAbove7, 3, 0, 100, 2, 3}, {7, 7, 3, 0, 100, 2, 3}},
                                     {{7, 3, justAbove7, 0, 100, 2, 3}, {7, 3, 7, 0, 100, 2, 3}}};
    for (const Case& c : cases) {
        const planner::PlanModel m = planner::model_plan(fc.console, c.in);
        EXPECT_FALSE(m.inflationEqualsInterest);
        EXPECT_FALSE(m.depositGrowthEqualsInterest);
        PlanResults got{};
        compute_plan(fc.console, c.in, got);
        PlanResults branch{};
        compute_plan(fc.console, c.sameFractions, branch);
        EXPECT_EQ(got.initialMonthlyPayment, branch.initialMonthlyPayment) << c.in.inflationRatePct;
        EXPECT_EQ(got.finalMonthlyPayment, branch.finalMonthlyPayment) << c.in.inflationRatePct;
        EXPECT_EQ(got.savingsAtRetirement, branch.savingsAtRetirement) << c.in.inflationRatePct;
    }
}

TEST_F(Plan, InflationUnequalToInterestInALateDecimalStaysNearTheEqualRatesValue) {
    // 5.000000001 is not 5: i - f = -1e-11 takes the continuous form, whose
    // value moves away from the equal-rates value as the gap does.
    PlanResults nearlyEqual{};
    compute_plan(fc.console, {5, 5.000000001, 3, 0, 100, 2, 3}, nearlyEqual);
    PlanResults equal{};
    compute_plan(fc.console, {5, 5, 3, 0, 100, 2, 3}, equal);
    expect_results(nearlyEqual, equal, 1e-10, "late decimal");
    EXPECT_NE(nearlyEqual.savingsAtRetirement, equal.savingsAtRetirement);
}

// With 0 years the rates' gap times the years is 0 whatever the gap, and the
// general formulas run as they always have: their divisions by zero, and
// the sign of a capital of 0 divided by a negative gap.
TEST_F(Plan, NoYearsKeepTheGeneralFormulasAndTheirSigns) {
    try {
        planner::model_plan(fc.console, {5, 3, 5.0000001, 0, 100, 0, 20});
        ADD_FAILURE() << "no RunError";
    } catch (const console::RunError& e) {
        EXPECT_EQ(e.number, console::kDivisionByZero);
    }
    PlanResults out{};
    compute_plan(fc.console, {5, 5.0000001, 3, 0, 100, 1, 0}, out);
    EXPECT_EQ(out.initialMonthlyPayment, 0);
    EXPECT_TRUE(std::signbit(out.initialMonthlyPayment)) << "(1 - 1) / (i - f) with i below f is -0";
}

// Rows with the same place failed in the same operation of the plan.
struct FailureCase {
    const char* note;
    PlanInputs in;
    std::uint16_t error;  // 0: the plan is computed
    const char* place;
};

TEST_F(Plan, ArithmeticFailuresEndThePlanAtTheFailingOperation) {
    const std::vector<FailureCase> cases = {
        {"0 years until retirement, D != I: (i - d) / (gI1 - gD1) divides by zero",
         {5, 3, 3, 0, 100, 0, 20}, console::kDivisionByZero, "K general"},
        {"0 years until retirement, D = I: exp(0) / T1 divides by zero",
         {5, 3, 5, 0, 100, 0, 20}, console::kDivisionByZero, "K equal rates"},
        {"71 % for 1000 years: exp(710) overflows the first growth factor",
         {71, 5, 5, 0, 100, 1000, 1}, console::kOverflow, "gI1"},
        {"1000000 % for one year: exp(10000) overflows the first growth factor",
         {1000000, 5, 5, 0, 100, 1, 1}, console::kOverflow, "gI1"},
        {"70 % for 1000 years: exp(700) is stored", {70, 5, 5, 0, 100, 1000, 1}, 0, ""},
        {"-100 % for 800 years of retirement: gI2 stores as 0 and q divides by it",
         {-100, 5, 5, 0, 100, 1, 800}, console::kDivisionByZero, "q"},
        {"the same with -99 % inflation: gF2 is 0 as well, 0 / 0 is invalid",
         {-100, -99, 5, 0, 100, 1, 800}, console::kOverflow, "q"},
        {"-100 % and inflation a hair above it, 800 years: the continuous form, as the equal-rates branch, needs no gI2",
         {-100, -99.9999999, 5, 0, 100, 1, 800}, 0, ""},
        {"-0.071 % equal rates for 1000000 years: exp(710) / T1 is within range",
         {-0.071, 0, -0.071, 0, 100, 1000000, 1}, 0, ""},
    };
    const PlanResults untouched{-1, -2, -3, -4, -5};
    struct Failure {
        const char* note;
        const char* place;
        console::Site site;
    };
    std::vector<Failure> failures;
    for (const auto& row : cases) {
        PlanResults out = untouched;
        std::uint16_t error = 0;
        try {
            compute_plan(fc.console, row.in, out);
        } catch (const console::RunError& e) {
            error = e.number;
            failures.push_back({row.note, row.place, e.site});
            EXPECT_NE(std::string(e.site.file_name()).find("plan.cpp"), std::string::npos) << row.note;
        }
        EXPECT_EQ(error, row.error) << row.note;
        if (error != 0) {
            EXPECT_EQ(out.initialMonthlyPayment, untouched.initialMonthlyPayment) << row.note << ": partial results";
            EXPECT_EQ(out.finalAnnualProvision, untouched.finalAnnualProvision) << row.note << ": partial results";
        } else {
            for (double x : {out.initialMonthlyPayment, out.finalMonthlyPayment, out.savingsAtRetirement,
                             out.initialAnnualProvision, out.finalAnnualProvision})
                EXPECT_TRUE(std::isfinite(x)) << row.note;
        }
    }
    for (const auto& a : failures) {
        for (const auto& b : failures) {
            const bool samePlace = std::string(a.place) == b.place;
            const bool sameSite = a.site.line() == b.site.line() && a.site.column() == b.site.column();
            EXPECT_EQ(sameSite, samePlace) << a.note << " / " << b.note;
        }
    }
}

TEST_F(Plan, EqualRatesDepositFactorMayPassBeyondTheDoublesBeforeItsStore) {
    // K = exp(710) / 1000000, about 2.234e302; with no lump sum P0 = S K and
    // the savings come back as S, so 12 × the first payment / savings is K.
    PlanResults out{};
    compute_plan(fc.console, {-0.071, 0, -0.071, 0, 100, 1000000, 1}, out);
    const double k = 12 * out.initialMonthlyPayment / out.savingsAtRetirement;
    EXPECT_NEAR(k, 2.233994766161711e+302, 2.234e302 * 1e-9);
    // gD1 = exp(-710) is stored as a denormal and still carries its digits:
    // P0 gD1 = S exp(710) exp(-710) / T1.
    const double expected = out.savingsAtRetirement / 12 / 1000000;
    EXPECT_NEAR(out.finalMonthlyPayment, expected, expected * 1e-9);
}

}  // namespace
