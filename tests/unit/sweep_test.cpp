// The what-if sweep: option texts to values or refusals, and each line the
// same as the batch mode's line of the same plan.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "console/arithmetic.hpp"
#include "console/run/number_input.hpp"
#include "fakes.hpp"
#include "planner/csv.hpp"
#include "planner/modes.hpp"
#include "planner/plan.hpp"
#include "planner/sweep.hpp"
#include "planner/text_table.hpp"
#include "console/run/picture.hpp"

namespace {

using planner::PlanInputs;
using planner::PlanResults;

// One option text with what parse_sweep must make of it: either the figure and all its values, or
// the refusal.
struct RangeCase {
    const char* note;
    const char* text;
    // Position of the name among the seven figures of a plan, from 0 for interest to 6 for
    // years_of; not checked when the text is refused.
    int figure;
    std::vector<double> values;  // empty: refused
    const char* refusal;
};

// Each refusal of the option begins with this text, so the rows below hold only what follows it.
constexpr const char* kUsage = "marquentis: --sweep=NAME=FROM:TO:STEP: ";

TEST(SweepRange, OptionTextsGiveValuesOrARefusal) {
    const std::vector<RangeCase> cases = {
        {"half steps, TO taken in", "interest=3:8:0.5", 0, {3, 3.5, 4, 4.5, 5, 5.5, 6, 6.5, 7, 7.5, 8}, ""},
        {"TO not on a step", "inflation=1:2:0.4", 1, {1, 1.4, 1.8}, ""},
        {"downwards", "years_of=20:10:-5", 6, {20, 15, 10}, ""},
        {"FROM = TO: one value", "provision=5:5:1", 4, {5}, ""},
        {"FROM = TO with a negative step", "provision=5:5:-1", 4, {5}, ""},
        {"decimal steps reach TO", "lump_sum=0:0.3:0.1", 3, {0, 0.1, 0.2, 0.3}, ""},
        {"ten tenths are 1", "deposit_growth=0:1:0.1", 2, {0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1}, ""},
        {"years_until by name", "years_until=-1:1:1", 5, {-1, 0, 1}, ""},
        {"a STEP of 0", "interest=1:2:0", 0, {}, "a STEP of 0 never reaches TO\n"},
        {"a STEP away from TO", "interest=1:2:-1", 0, {}, "STEP points away from TO\n"},
        {"a STEP away from TO, downwards", "interest=2:1:0.5", 0, {}, "STEP points away from TO\n"},
        {"an unknown name", "rate=1:2:1", 0, {},
         "no figure is named \"rate\" (the names are interest, inflation, deposit_growth, lump_sum, provision, "
         "years_until, years_of)\n"},
        {"names are exact", "Interest=1:2:1", 0, {},
         "no figure is named \"Interest\" (the names are interest, inflation, deposit_growth, lump_sum, provision, "
         "years_until, years_of)\n"},
        {"no STEP", "interest=1:2", 0, {}, "\"interest=1:2\" is not of that form\n"},
        {"no name", "1:2:1", 0, {}, "\"1:2:1\" is not of that form\n"},
        {"four numbers", "interest=1:2:3:4", 0, {}, "\"interest=1:2:3:4\" is not of that form\n"},
        {"FROM not a number", "interest=a:2:1", 0, {}, "FROM \"a\" is not a number\n"},
        {"TO left out", "interest=1::1", 0, {}, "TO is missing\n"},
        {"STEP not a number", "interest=1:2:x", 0, {}, "STEP \"x\" is not a number\n"},
        {"1000001 values", "interest=0:1e6:1", 0, {}, "more than 1000000 values\n"},
        {"more values than a count holds", "interest=0:1e300:1e-300", 0, {}, "more than 1000000 values\n"},
    };
    for (const RangeCase& c : cases) {
        planner::SweepRange range;
        std::string error;
        const bool read = planner::parse_sweep(c.text, range, error);
        EXPECT_EQ(read, !c.values.empty()) << c.note;
        if (!read) {
            EXPECT_EQ(error, std::string(kUsage) + c.refusal) << c.note;
            continue;
        }
        EXPECT_EQ(range.figure, c.figure) << c.note;
        std::vector<double> values;
        for (std::size_t k = 0; k < range.count; ++k) values.push_back(planner::sweep_value(range, k));
        EXPECT_EQ(values, c.values) << c.note;
    }
}

// Each value is the double that its decimal text gives through the form's
// reader, and prints as that text: FROM + k STEP is exact in decimal and
// rounded once, whatever the steps are in binary.
TEST(SweepRange, ValuesAreTheDoublesOfTheirDecimalTexts) {
    // The texts serve twice: read by parse_number they give the double expected, and as they stand
    // they are the printed form expected.
    struct Case {
        const char* note;
        const char* range;
        std::vector<std::string> texts;
    };
    // The rows run through the number forms that the form's reader takes: &H10, &H12 and &O1 are
    // 16, 18 and 1. A number prints in its shorter form, so 1000000 becomes 1e+06 while 1000000.1
    // is written out. With the tiny FROM of 1e-300 the last exact sum lies a hair above TO, and
    // its value is still counted, as 2.
    const std::vector<Case> cases = {
        {"tenths", "interest=0.7:0.9:0.1", {"0.7", "0.8", "0.9"}},
        {"tenths from 0 to 1", "lump_sum=0:1:0.1", {"0", "0.1", "0.2", "0.3", "0.4", "0.5", "0.6", "0.7", "0.8", "0.9", "1"}},
        {"hundredths", "inflation=0:0.1:0.01",
         {"0", "0.01", "0.02", "0.03", "0.04", "0.05", "0.06", "0.07", "0.08", "0.09", "0.1"}},
        {"hundredths from a whole number", "inflation=2.95:3.05:0.01",
         {"2.95", "2.96", "2.97", "2.98", "2.99", "3", "3.01", "3.02", "3.03", "3.04", "3.05"}},
        {"quarters", "interest=1:2:0.25", {"1", "1.25", "1.5", "1.75", "2"}},
        {"a step of 1E-3", "interest=0:0.01:1E-3",
         {"0", "0.001", "0.002", "0.003", "0.004", "0.005", "0.006", "0.007", "0.008", "0.009", "0.01"}},
        {"a D exponent", "interest=0.004:0.007:1D-3", {"0.004", "0.005", "0.006", "0.007"}},
        {"a negative step", "interest=1:0:-0.1", {"1", "0.9", "0.8", "0.7", "0.6", "0.5", "0.4", "0.3", "0.2", "0.1", "0"}},
        {"a negative step through zero", "deposit_growth=0.3:-0.3:-0.15", {"0.3", "0.15", "0", "-0.15", "-0.3"}},
        {"a negative step of hundredths", "inflation=0.03:-0.02:-0.01", {"0.03", "0.02", "0.01", "0", "-0.01", "-0.02"}},
        {"upwards through zero", "years_of=-0.2:0.2:0.1", {"-0.2", "-0.1", "0", "0.1", "0.2"}},
        {"suffixes", "interest=0.1!:0.3#:0.1#", {"0.1", "0.2", "0.3"}},
        {"radix constants", "provision=&H10:&H12:&O1", {"16", "17", "18"}},
        {"blanks inside", "interest= 0 . 5 :1: 0.25 ", {"0.5", "0.75", "1"}},
        {"exponents", "provision=1.5e3:2e3:2.5E2", {"1500", "1750", "2000"}},
        {"a large FROM, a small step", "lump_sum=1000000:1000000.3:0.1", {"1e+06", "1000000.1", "1000000.2", "1000000.3"}},
        {"tenths on a negative FROM", "interest=-1.1:-0.8:0.1", {"-1.1", "-1", "-0.9", "-0.8"}},
        {"only the first 18 digits count", "interest=0.1234567890123456789:1:1", {"0.12345678901234568"}},
        {"a tiny FROM beside whole steps", "interest=1e-300:2:1", {"1e-300", "1", "2"}},
        {"a FROM too small for a double reads as 0", "interest=1e-400:1:1", {"0", "1"}},
    };
    for (const Case& c : cases) {
        planner::SweepRange range;
        std::string error;
        // These two checks stop the test instead of noting a failure, because the loop below uses
        // the range and indexes the texts by its count.
        ASSERT_TRUE(planner::parse_sweep(c.range, range, error)) << c.note << ": " << error;
        ASSERT_EQ(range.count, c.texts.size()) << c.note;
        for (std::size_t k = 0; k < range.count; ++k) {
            const double value = planner::sweep_value(range, k);
            const console::ParsedNumber expected = console::parse_number(c.texts[k]);
            ASSERT_EQ(expected.error, console::NumberError::None) << c.texts[k];
            EXPECT_EQ(value, expected.value) << c.note << ", value " << k;
            // Minus zero compares equal to zero, so the check above would let it through; a sweep
            // that comes down to 0 or passes through it must give plain 0.
            EXPECT_EQ(std::signbit(value), std::signbit(expected.value)) << c.note << ", value " << k;
            // A fresh string for each value, since append_csv_number adds to what is there.
            std::string printed;
            planner::append_csv_number(printed, value);
            EXPECT_EQ(printed, c.texts[k]) << c.note << ", value " << k;
        }
    }
}

// Where the written decimal and the double part: the sum is exact, then
// rounded once, so a value on a midpoint between two doubles goes the way
// its exact decimal says.
TEST(SweepRange, TheSumIsExactBeforeItIsRounded) {
    planner::SweepRange range;
    std::string error;
    // 2^53 + 1 lies halfway between 2^53 and 2^53 + 2; the tiny FROM puts the
    // exact sum above the midpoint.
    ASSERT_TRUE(planner::parse_sweep("lump_sum=1e-20:9007199254740993:9007199254740993", range, error)) << error;
    ASSERT_EQ(range.count, 2u);
    // The doubles here are 2 apart. The exact sum is 9007199254740993 and 1e-20, just above the
    // midpoint, so it goes up to ...994. Were the tiny FROM lost before the rounding, the tie
    // would go down to ...992, as in the second half of the test.
    EXPECT_EQ(planner::sweep_value(range, 1), 9007199254740994.0);
    ASSERT_TRUE(planner::parse_sweep("lump_sum=0:9007199254740993:9007199254740993", range, error)) << error;
    EXPECT_EQ(planner::sweep_value(range, 1), 9007199254740992.0) << "a tie goes to the even double";
}

TEST(SweepRange, AMillionValuesAreTaken) {
    planner::SweepRange range;
    std::string error;
    ASSERT_TRUE(planner::parse_sweep("interest=1:1000000:1", range, error)) << error;
    // The limit itself is allowed: 1 to 1000000 in steps of 1 is exactly a million values. Values
    // are numbered from 0, so the last is number 999999, which is 1 + 999999.
    EXPECT_EQ(range.count, 1000000u);
    EXPECT_EQ(planner::sweep_value(range, 999999), 1000000);
}

// Supplies the expected lines for the sweep tests by computing each plan separately with
// compute_plan and append_plan_row, so that the sweep's output is compared with something it did
// not produce itself.
class Sweep : public ::testing::Test {
protected:
    void SetUp() override {
        // The arithmetic is set up before any plan is computed, and the trap is set because
        // plan_line relies on a failing plan arriving as a RunError it can catch.
        console::establish_arithmetic();
        fc.console.run.errorTrap = true;
    }

    // The batch mode's line of one plan, computed on a console of its own.
    std::string plan_line(const PlanInputs& in) {
        std::string line;
        PlanResults results{};
        try {
            planner::compute_plan(fc.console, in, results);
            planner::append_plan_row(line, in, &results, {});
        } catch (const console::RunError& error) {
            // A failed plan still gives a line: the null results mark it as failed and the message
            // takes their place. The error comes from compute_plan, before anything has been
            // appended, so the line is never half written.
            planner::append_plan_row(line, in, nullptr, error.message());
        }
        return line;
    }

    fakes::FakeConsole fc;
};

struct RowsCase {
    const char* note;
    const char* range;
    // The plans expected, in the order of the sweep, each with its seven figures in the order of
    // the CSV header.
    std::vector<PlanInputs> plans;
    std::size_t failed = 0;  // of the plans, as --csv counts them
};

TEST_F(Sweep, EachLineIsTheBatchLineOfThePlanWithThatValue) {
    const std::vector<RowsCase> cases = {
        {"interest", "interest=3:8:2.5", {{3, 3, 3, 0, 40000, 25, 20}, {5.5, 3, 3, 0, 40000, 25, 20}, {8, 3, 3, 0, 40000, 25, 20}}},
        {"a RunError line among them", "years_until=-1:1:1",
         {{8, 3, 3, 0, 40000, -1, 20}, {8, 3, 3, 0, 40000, 0, 20}, {8, 3, 3, 0, 40000, 1, 20}}, 1},
        {"the last figure", "years_of=0:1:1", {{8, 3, 3, 0, 40000, 25, 0}, {8, 3, 3, 0, 40000, 25, 1}}},
        {"an overflow", "inflation=3:3000:2997", {{8, 3, 3, 0, 40000, 25, 20}, {8, 3000, 3, 0, 40000, 25, 20}}, 1},
    };
    for (const RowsCase& c : cases) {
        std::string out, err;
        EXPECT_EQ(planner::run_sweep(c.range, "8,3,3,0,40000,25,20", planner::SweepFormat::Csv, out, err), c.failed ? 1 : 0) << c.note;
        const std::string count = "marquentis: " + std::to_string(c.failed) + " of " + std::to_string(c.plans.size()) +
                                  " plans failed\n";
        EXPECT_EQ(err, c.failed ? count : "") << c.note;
        std::string expected(planner::kPlanCsvHeader);
        expected += '\n';
        for (const PlanInputs& in : c.plans) expected += plan_line(in);
        EXPECT_EQ(out, expected) << c.note;
    }
}

// An option text or a list of figures that cannot be used, and the whole message expected, since
// the refusals of figures do not share the prefix of the sweep's.
struct RefusalCase {
    const char* note;
    const char* range;
    const char* figures;
    const char* message;
};

TEST_F(Sweep, RefusalsWriteNothingAndExitTwo) {
    const std::vector<RefusalCase> cases = {
        {"the sweep", "interest=1:2:0", "8,3,3,0,40000,25,20", "marquentis: --sweep=NAME=FROM:TO:STEP: a STEP of 0 never reaches TO\n"},
        {"a figure", "interest=1:2:1", "8,3,3,0,40000,2y,20", "marquentis: the years_until figure \"2y\" is not a number\n"},
        {"six figures", "interest=1:2:1", "8,3,3,0,40000,25",
         "marquentis: a plan is seven figures separated by commas: "
         "interest,inflation,deposit_growth,lump_sum,provision,years_until,years_of\n"},
        {"an x in another figure's place", "years_until=20:30:5", "8,3,3,0,40000,25,x",
         "marquentis: the x stands in the place of years_of, but the figure swept is years_until\n"},
        {"two x", "years_until=20:30:5", "8,3,3,0,x,X,20",
         "marquentis: the figures have more than one x; only years_until, the figure swept, is x\n"},
        {"an x past the seventh figure", "interest=1:2:1", "x,3,3,0,40000,25,20,x",
         "marquentis: the figures have more than one x; only interest, the figure swept, is x\n"},
        {"a word is no x", "years_until=20:30:5", "8,3,3,0,40000,xx,20",
         "marquentis: the years_until figure \"xx\" is not a number\n"},
    };
    for (const RefusalCase& c : cases) {
        std::string out = "left over", err;
        EXPECT_EQ(planner::run_sweep(c.range, c.figures, planner::SweepFormat::Csv, out, err), 2) << c.note;
        EXPECT_EQ(err, c.message) << c.note;
        EXPECT_EQ(out, "") << c.note;
    }
}

// The swept figure's place may hold x or X, as --solve's does, or any
// number: the sweep's values replace it.
TEST_F(Sweep, TheSweptFiguresPlaceMayHoldAnX) {
    std::string expected, err;
    ASSERT_EQ(planner::run_sweep("years_until=20:30:5", "8,3,3,0,40000,25,20", planner::SweepFormat::Csv, expected, err), 0) << err;
    for (const char* figures : {"8,3,3,0,40000,x,20", "8,3,3,0,40000,X,20", "8,3,3,0,40000,-7,20",
                                "\xEF\xBB\xBF" "8,3,3,0,40000,x,20"}) {
        std::string out;
        EXPECT_EQ(planner::run_sweep("years_until=20:30:5", figures, planner::SweepFormat::Csv, out, err), 0) << figures << ": " << err;
        EXPECT_EQ(out, expected) << figures;
    }
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::vector<std::string> words_of(const std::string& line) {
    std::vector<std::string> words;
    for (std::size_t start = line.find_first_not_of(' '); start != std::string::npos;
         start = line.find_first_not_of(' ', start)) {
        const std::size_t end = line.find(' ', start);
        words.push_back(line.substr(start, end - start));
        start = end;
    }
    return words;
}

// The table's rows carry the CSV's figures as the form writes them, one row
// per plan after the headings, every line within 80 columns; the money is
// scaled only where the widths need it.
TEST_F(Sweep, TheTableShowsTheCsvFiguresAsTheFormDoes) {
    struct Case {
        const char* range;
        const char* figures;
        const char* note;  // the line above the headings; empty: none
    };
    const std::vector<Case> cases = {
        {"interest=3:8:2.5", "8,3,3,0,40000,25,20", ""},
        {"years_of=0:40:10", "8,3,3,0,40000,25,x", ""},
        {"deposit_growth=-5:15:5", "8,3,3,-100000,40000,25,20", ""},
        {"provision=0:4e9:1e9", "8,3,3,0,x,25,20", "amounts in units of 1,000, rounded (--csv has them in full)"},
        {"provision=1e12:4e12:1e12", "8,3,3,0,x,60,40",
         "amounts in units of 1,000,000, rounded (--csv has them in full)"},
        {"interest=-50:50:25", "8,3,3,0,40000,25,20", "amounts rounded to whole units (--csv has them in full)"},
    };
    for (const Case& c : cases) {
        std::string csv, text, err;
        ASSERT_EQ(planner::run_sweep(c.range, c.figures, planner::SweepFormat::Csv, csv, err), 0) << c.range << err;
        ASSERT_EQ(planner::run_sweep(c.range, c.figures, planner::SweepFormat::Text, text, err), 0) << c.range << err;
        const std::vector<std::string> plans = lines_of(csv);
        const std::vector<std::string> rows = lines_of(text);
        for (const std::string& row : rows) EXPECT_LE(row.size(), 80u) << c.range << ":\n" << text;
        const std::size_t first = rows.size() - (plans.size() - 1);
        ASSERT_GE(first, 1u) << text;
        if (*c.note != '\0') {
            EXPECT_EQ(rows[0], c.note) << c.range;
        } else {
            EXPECT_NE(rows[0].rfind("amounts", 0), 0u) << c.range << ":\n" << text;
        }
        planner::SweepRange range;
        ASSERT_TRUE(planner::parse_sweep(c.range, range, err));
        planner::MoneyScale scale;
        for (int k = 0; *c.note != '\0' && k < 200 && planner::scale_note(scale) != std::string(c.note) + "\n"; ++k)
            scale = planner::coarser(scale);
        for (std::size_t k = 1; k < plans.size(); ++k) {
            std::vector<double> fields;
            for (std::size_t start = 0; fields.size() < 12;) {
                const std::size_t comma = plans[k].find(',', start);
                fields.push_back(std::stod(plans[k].substr(start, comma - start)));
                start = comma + 1;
            }
            const std::vector<std::string> cells = words_of(rows[first + k - 1]);
            ASSERT_EQ(cells.size(), 6u) << rows[first + k - 1];
            const console::PictureScan picture =
                console::scan_picture(planner::kFigureFields[static_cast<std::size_t>(range.figure)].reportPicture);
            std::string figure = console::format_field(picture.picture, fields[static_cast<std::size_t>(range.figure)]);
            figure.erase(0, figure.find_first_not_of(' '));
            EXPECT_EQ(cells[0], figure) << c.range << " row " << k;
            for (std::size_t r = 0; r < 5; ++r)
                EXPECT_EQ(cells[r + 1], planner::scaled_money(fields[7 + r], scale)) << c.range << " row " << k;
        }
    }
}

TEST_F(Sweep, ATablesFailedPlansHaveTheirMessageInPlaceOfTheResults) {
    std::string text, err;
    EXPECT_EQ(planner::run_sweep("years_until=0:0:1", "8,3,3,0,40000,25,20", planner::SweepFormat::Text, text, err), 1);
    EXPECT_EQ(err, "marquentis: 1 of 1 plan failed\n");
    EXPECT_EQ(text,
              "     Years  Initial    Final                Initial      Final\n"
              "     Until  Monthly  Monthly  Savings at     Annual     Annual\n"
              "Retirement  Payment  Payment  Retirement  Provision  Provision\n"
              "      0.00  Division by zero\n");
}

TEST_F(Sweep, ALongSweepComesOutInPieces) {
    std::string whole, err;
    ASSERT_EQ(planner::run_sweep("lump_sum=0:5000:1", "8,3,3,0,40000,25,20", planner::SweepFormat::Csv, whole, err), 0) << err;
    std::string joined;
    int pieces = 0;
    const planner::OutputSink sink = [&](std::string_view piece) {
        joined += piece;
        ++pieces;
    };
    ASSERT_EQ(planner::run_sweep("lump_sum=0:5000:1", "8,3,3,0,40000,25,20", planner::SweepFormat::Csv, sink, err), 0) << err;
    EXPECT_EQ(joined, whole);
    EXPECT_GT(pieces, 1) << whole.size() << " bytes";
    EXPECT_EQ(std::count(whole.begin(), whole.end(), '\n'), 5002);
}

}  // namespace
