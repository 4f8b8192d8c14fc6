// The printed report: its exact bytes for worked plans, two reports in one
// run, and a printer that fails in the middle of one.
//
// The expected figures were worked out apart from the program: the plan's
// formulas in double precision, rounded to the fields' places by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/arithmetic.hpp"
#include "fakes.hpp"
#include "planner/plan.hpp"
#include "planner/report.hpp"
#include "tests/worked_example.hpp"

namespace {

using planner::PlanInputs;
using planner::PlanResults;

// The report's lines as the printer got them, without their CR LF.
std::vector<std::string> lines_of(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Each turn takes the text up to the next CR LF and starts again two bytes later, so two CR LF
    // in a row give an empty line, while one at the very end adds none.
    for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(bytes.substr(start, end - start));
    // A remainder without CR LF is kept and marked, so a report that lacks its last line end
    // cannot compare equal to a complete one.
    if (start != bytes.size()) lines.push_back("(unterminated) " + bytes.substr(start));
    return lines;
}

class Report : public ::testing::Test {
protected:
    // This runs before each test's body, so the arithmetic is set up before any plan is computed.
    void SetUp() override { console::establish_arithmetic(); }

    // The results start zeroed, and the fixture's own console is used, the same one the tests then
    // print on.
    PlanResults plan(const PlanInputs& inputs) {
        PlanResults results{};
        planner::compute_plan(fc.console, inputs, results);
        return results;
    }

    // GoogleTest builds a new fixture for each test, so the printer's bytes and its count of opens
    // start afresh.
    fakes::FakeConsole fc;
};

// The values go by position: interest, inflation and deposit inflation in per cent, lump sum,
// yearly provision in today's money, years until retirement and years of it.
const PlanInputs kWorkedExample{10, 5, 5, 0, 100, 1, 1};


TEST_F(Report, TheWorkedExampleByteForByteAndNothingOnTheScreen) {
    // This is a copy, not a reference; otherwise the comparisons below would hold the screen
    // against itself.
    const console::TextScreen before = fc.console.screen;
    planner::print_report(fc.console, kWorkedExample, plan(kWorkedExample));
    EXPECT_EQ(fc.printer.bytes, worked_example::kReport);
    EXPECT_EQ(fc.printer.opens, 1);
    EXPECT_EQ(fc.console.current, &fc.console.screenChannel) << "the screen is current after the report";
    EXPECT_EQ(fc.console.printer.column(), 0);
    EXPECT_TRUE(fc.console.screen.cells == before.cells) << "the report writes nothing on the screen";
    EXPECT_EQ(fc.console.screen.cursorRow, before.cursorRow);
    EXPECT_EQ(fc.console.screen.cursorColumn, before.cursorColumn);
}

TEST_F(Report, PrintingTwiceSendsTwoIdenticalReportsBackToBackOverOneOpen) {
    const PlanResults results = plan(kWorkedExample);
    planner::print_report(fc.console, kWorkedExample, results);
    planner::print_report(fc.console, kWorkedExample, results);
    EXPECT_EQ(fc.printer.bytes, worked_example::kReport + worked_example::kReport);
    EXPECT_EQ(fc.printer.opens, 1) << "the second report uses the device already open";
    // The printer notes the byte count at which each report was marked complete. For a report of n
    // bytes that must be n and 2n; a mark set too early or too late would shift these numbers.
    const std::vector<std::size_t> ends = {worked_example::kReport.size(), 2 * worked_example::kReport.size()};
    EXPECT_EQ(fc.printer.reportEnds, ends) << "each report is marked complete right after its last byte";
}

struct PlanCase {
    const char* note;
    PlanInputs inputs;
    std::vector<std::string> figureLines;  // report lines 6-12 and 14-18
};

TEST_F(Report, FigureLinesOfOtherPlans) {
    // Money grows continuously in these figures: 40,000 x e^(0.03 x 25) = 84,680.00 in the first
    // year of retirement, and another 20 years at 3 % make it 154,297.02. In the second case 1,000
    // grows to 1,105.17 at 10 %, far above the 102.54 needed, so the payments turn negative. In
    // the third, 100.00000 does not fit a field of eight characters: it is printed whole with a %
    // in front, and the rest of the line moves right by two.
    const std::vector<PlanCase> cases = {
        {"whole-number rates and years, grouped thousands",
         {8, 3, 3, 0, 40000, 25, 20},
         {
             "      Interest Rate                =               8.00000 %",
             "      Inflation Rate               =               3.00000 %",
             "      Deposit Inflation Rate       =               3.00000 %",
             "      Starting Lump Sum            =  $            0.00",
             "      Provision ( Today's Money )  =  $       40,000.00",
             "      Time Until Retirement        =              25.00 Years",
             "      Time OF Retirement           =              20.00 Years",
             "      Initial Monthly Payment      =  $          846.10",
             "      Final Monthly Payment        =  $        1,791.18",
             "      Savings at Retirement        =  $    1,070,559.39",
             "      Initial Annual Provision     =  $       84,680.00",
             "      Final Annual Provision       =  $      154,297.02",
         }},
        {"a lump sum beyond what is needed: negative payments, sign inside the field",
         {10, 5, 5, 1000, 100, 1, 1},
         {
             "      Interest Rate                =              10.00000 %",
             "      Inflation Rate               =               5.00000 %",
             "      Deposit Inflation Rate       =               5.00000 %",
             "      Starting Lump Sum            =  $        1,000.00",
             "      Provision ( Today's Money )  =  $          100.00",
             "      Time Until Retirement        =               1.00 Years",
             "      Time OF Retirement           =               1.00 Years",
             "      Initial Monthly Payment      =  $          -77.51",
             "      Final Monthly Payment        =  $          -81.48",
             "      Savings at Retirement        =  $          102.54",
             "      Initial Annual Provision     =  $          105.13",
             "      Final Annual Provision       =  $          110.52",
         }},
        {"a rate too wide for its field pushes the rest of its line right",
         {100, 5, 5, 0, 100, 1, 1},
         {
             "      Interest Rate                =              %100.00000 %",
             "      Inflation Rate               =               5.00000 %",
             "      Deposit Inflation Rate       =               5.00000 %",
             "      Starting Lump Sum            =  $            0.00",
             "      Provision ( Today's Money )  =  $          100.00",
             "      Time Until Retirement        =               1.00 Years",
             "      Time OF Retirement           =               1.00 Years",
             "      Initial Monthly Payment      =  $            3.22",
             "      Final Monthly Payment        =  $            3.39",
             "      Savings at Retirement        =  $           67.86",
             "      Initial Annual Provision     =  $          105.13",
             "      Final Annual Provision       =  $          110.52",
         }},
    };
    // The first four lines do not depend on the plan, so they are taken from the worked example
    // instead of being repeated in each case.
    const std::vector<std::string> worked = lines_of(worked_example::kReport);
    const std::vector<std::string> heading(worked.begin(), worked.begin() + 4);
    for (const auto& row : cases) {
        // A console for each case, because the printer gathers all bytes it gets and would
        // otherwise hold the earlier reports too.
        fakes::FakeConsole local;
        PlanResults results{};
        planner::compute_plan(local.console, row.inputs, results);
        planner::print_report(local.console, row.inputs, results);
        const std::vector<std::string> lines = lines_of(local.printer.bytes);
        EXPECT_EQ(lines.size(), 20u) << row.note;
        if (lines.size() != 20u) continue;
        std::vector<std::string> figures(lines.begin() + 5, lines.begin() + 12);
        figures.insert(figures.end(), lines.begin() + 13, lines.begin() + 18);
        EXPECT_EQ(figures, row.figureLines) << row.note;
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4), heading) << row.note;
        for (int empty : {1, 2, 5, 13, 19, 20}) EXPECT_EQ(lines[empty - 1], "") << row.note << ": line " << empty;
    }
}

TEST_F(Report, APrinterFailingMidReportStopsAtTheFailingByte) {
    // Byte 120 lies inside line 6, the interest rate.
    const std::size_t failAt = 120;
    // Five complete lines and the cut one, which lines_of keeps as unterminated, make six. This
    // stops the test if the report's layout changes so that byte 120 falls into another line.
    ASSERT_EQ(lines_of(worked_example::kReport.substr(0, failAt)).size(), 6u);
    fc.printer.failAt = failAt;
    fc.printer.failStatus = console::PortStatus::OutOfPaper;
    // With the trap set, the printer's failure arrives here as a RunError that can be caught,
    // instead of ending the run with the fatal report.
    fc.console.run.errorTrap = true;
    const PlanResults results = plan(kWorkedExample);
    // These starting values match no expected result, so the checks also fail if print_report
    // returns without an error.
    int number = 0;
    std::string file;
    try {
        planner::print_report(fc.console, kWorkedExample, results);
    } catch (const console::RunError& error) {
        number = error.number;
        file = error.site.file_name();
    }
    EXPECT_EQ(number, console::kOutOfPaper);
    // The printer has taken the 120 bytes before the failing one and nothing after them, so the
    // report neither goes on nor starts again.
    EXPECT_EQ(fc.printer.bytes, worked_example::kReport.substr(0, failAt));
    EXPECT_TRUE(fc.printer.reportEnds.empty()) << "a report cut short is not marked complete";
    EXPECT_TRUE(file.ends_with("planner/report.cpp")) << file << ": the report's own line is the place";
}

}  // namespace
