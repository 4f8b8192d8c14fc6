// The numbers in options' values: each way of failing has its message,
// word for word, and whatever was typed is shown with escapes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "planner/figures.hpp"
#include "planner/option_numbers.hpp"
#include "planner/solve.hpp"
#include "planner/sweep.hpp"

namespace {

// Checks how option values are read as numbers, first by calling read_option_number directly, then
// through the readers built for --solve, --sweep and the plan's figures. Each reader returns
// whether it succeeded and writes to an output and an error string passed by reference, so a test
// hands in fresh ones and compares the whole message. Cases sit in tables, and the checks in the
// loops are EXPECT, so a failing row is named and the rows after it still run.
TEST(OptionNumbers, EachFailureHasItsOwnMessage) {
    struct Row {
        const char* text;
        std::string message;  // empty: read as `value`
        // Compared only for rows that are read; refused rows leave it at 0 and are checked against
        // the starting value instead.
        double value = 0;
    };
    // 1E308 and 1E309 lie on either side of the largest double, and the sign makes no difference
    // to the refusal. Blanks alone count as missing, not as a bad number.
    const std::vector<Row> rows = {
        {"1E3", "", 1000},
        {"&H10", "", 16},
        {"-1.5", "", -1.5},
        {"1E308", "", 1e308},
        {"", "marquentis: --x=V: V is missing\n"},
        {"  ", "marquentis: --x=V: V is missing\n"},
        {"1E309", "marquentis: --x=V: V \"1E309\" is too large (the largest number is about 1.8E308)\n"},
        {"-1E309", "marquentis: --x=V: V \"-1E309\" is too large (the largest number is about 1.8E308)\n"},
        {"lots", "marquentis: --x=V: V \"lots\" is not a number\n"},
        {"1.5%", "marquentis: --x=V: V \"1.5%\" is not a number\n"},
        {"5\x1b[2J", "marquentis: --x=V: V \"5\\033[2J\" is not a number\n"},
        {"5\xff", "marquentis: --x=V: V \"5\\xff\" is not a number\n"},
    };
    for (const Row& row : rows) {
        // No row expects -7, so a refusal that still wrote to the output, even a 0, would show.
        double value = -7;
        std::string error;
        const bool read = planner::read_option_number(row.text, "--x=V", "V", value, error);
        EXPECT_EQ(read, row.message.empty()) << row.text;
        EXPECT_EQ(error, row.message) << row.text;
        EXPECT_EQ(value, read ? row.value : -7) << row.text << ": a refusal leaves the value alone";
    }
}

// Through the options that take them, and the figures' own message.
TEST(OptionNumbers, TheOptionsMessagesWordForWord) {
    struct Row {
        const char* note;
        std::string solve, target, figures;
        std::string message;
    };
    // The shared beginnings and the ending keep the rows short. kTooLarge starts with a blank
    // because it follows the closing quote of the value.
    const std::string kSolve = "marquentis: --solve=NAME[=LO:HI]: ";
    const std::string kFor = "marquentis: --for=RESULT=VALUE: ";
    const std::string kTooLarge = " is too large (the largest number is about 1.8E308)\n";
    // Each row spoils one part and keeps the other two acceptable, so the message can come only
    // from that part. The x in the sixth place stands for years_until, the figure being solved
    // for.
    const std::vector<Row> rows = {
        {"an empty target", "years_until", "initial_monthly_payment=", "8,3,3,0,40000,x,20", kFor + "VALUE is missing\n"},
        {"a target too large", "years_until", "initial_monthly_payment=1E309", "8,3,3,0,40000,x,20",
         kFor + "VALUE \"1E309\"" + kTooLarge},
        {"the end of a range left out", "years_until=1:", "initial_monthly_payment=500", "8,3,3,0,40000,x,20",
         kSolve + "HI is missing\n"},
        {"the whole range left out", "years_until=", "initial_monthly_payment=500", "8,3,3,0,40000,x,20",
         kSolve + "LO:HI is missing after the \"=\"\n"},
        {"its start left out", "years_until=:5", "initial_monthly_payment=500", "8,3,3,0,40000,x,20",
         kSolve + "LO is missing\n"},
        {"an end too large", "years_until=1:1E309", "initial_monthly_payment=500", "8,3,3,0,40000,x,20",
         kSolve + "HI \"1E309\"" + kTooLarge},
        {"a figure's name with an escape", "\x1b]0;x\a", "initial_monthly_payment=500", "8,3,3,0,40000,x,20",
         kSolve + "no figure is named \"\\033]0;x\\a\" (the names are interest, inflation, deposit_growth, "
                  "lump_sum, provision, years_until, years_of)\n"},
        {"a result's name with a CR", "years_until", "x\r=1", "8,3,3,0,40000,x,20",
         kFor + "no result is named \"x\\r\" (the names are initial_monthly_payment, final_monthly_payment, "
                "savings_at_retirement, initial_annual_provision, final_annual_provision)\n"},
        {"a figure from a file with an escape", "years_until", "initial_monthly_payment=500",
         "8\x1b[2J,3,3,0,40000,x,20", "marquentis: the interest figure \"8\\033[2J\" is not a number\n"},
        {"a figure with a byte that is not UTF-8", "years_until", "initial_monthly_payment=500",
         "8,3,3,0,4\xff,x,20", "marquentis: the provision figure \"4\\xff\" is not a number\n"},
    };
    for (const Row& row : rows) {
        // Made anew for each row, so a message left by the row before cannot satisfy the
        // comparison.
        planner::SolveQuestion question;
        std::string error;
        EXPECT_FALSE(planner::read_solve_question(row.solve, row.target, row.figures, question, error)) << row.note;
        EXPECT_EQ(error, row.message) << row.note;
    }

    const std::string kSweep = "marquentis: --sweep=NAME=FROM:TO:STEP: ";
    // Here too one part of each text is wrong. An empty part between or after the colons is
    // reported under its own name, TO or STEP.
    const std::vector<std::pair<std::string, std::string>> sweeps = {
        {"interest=1::1", kSweep + "TO is missing\n"},
        {"interest=1:2:", kSweep + "STEP is missing\n"},
        {"interest=1E309:2:1", kSweep + "FROM \"1E309\"" + kTooLarge},
        {"interest=1:2:\x1b[K", kSweep + "STEP \"\\033[K\" is not a number\n"},
        {"rate\r=1:2:1", kSweep + "no figure is named \"rate\\r\" (the names are interest, inflation, "
                                  "deposit_growth, lump_sum, provision, years_until, years_of)\n"},
    };
    for (const auto& [text, message] : sweeps) {
        planner::SweepRange range;
        std::string error;
        EXPECT_FALSE(planner::parse_sweep(text, range, error)) << text;
        EXPECT_EQ(error, message) << text;
    }
    planner::PlanInputs in;
    std::string error;
    // The bad text is in the seventh and last place, so the six good figures before it must be
    // passed over and the message must name years_of.
    EXPECT_FALSE(planner::parse_plan_figures("8,3,3,0,40000,25,\x1b]0;x\a", in, error));
    EXPECT_EQ(error, "marquentis: the years_of figure \"\\033]0;x\\a\" is not a number\n");
}

}  // namespace
