// The seven figures as --csv, --schedule and --sweep read them: how a line
// splits into fields, which figure is the first that does not read, and the
// names that the options and the header use.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "planner/figures.hpp"

namespace {

using console::NumberError;

// One line of text and what reading it must report. `fields` counts the pieces between commas,
// even beyond seven; `unread` is the 0-based index of the first figure that does not read, or -1
// when none failed.
struct ReadingCase {
    const char* note;
    const char* text;
    std::size_t fields;
    int unread;
    NumberError error;
    // The failing figure's own text without its commas, empty when `unread` is -1.
    const char* unreadText;
};

TEST(Figures, ALineSplitsAtEveryCommaAndTheFirstFigureThatDoesNotReadIsNamed) {
    const std::vector<ReadingCase> cases = {
        {"seven figures", "8,3,3,0,40000,25,20", 7, -1, NumberError::None, ""},
        {"nothing at all is one empty figure, read as 0", "", 1, -1, NumberError::None, ""},
        {"empty figures read as 0", ",,,,,,", 7, -1, NumberError::None, ""},
        {"six", "8,3,3,0,40000,25", 6, -1, NumberError::None, ""},
        {"eight: the eighth is counted, not read", "8,3,3,0,40000,25,20,x", 8, -1, NumberError::None, ""},
        {"a trailing comma is an eighth field", "8,3,3,0,40000,25,20,", 8, -1, NumberError::None, ""},
        {"the first that does not read, not a later one", "8,3,3x,0,y,25,20", 7, 2, NumberError::Refused, "3x"},
        {"counted on past it", "x,1,2,3,4,5,6,7,8", 9, 0, NumberError::Refused, "x"},
        {"beyond the doubles", "8,3,3,0,1e400,25,20", 7, 4, NumberError::Overflow, "1e400"},
        {"a suffix the figure does not allow", "8,3,3,0,40000,1.5%,20", 7, 5, NumberError::TypeMismatch, "1.5%"},
        {"the last of the seven", "8,3,3,0,40000,25,abc", 7, 6, NumberError::Refused, "abc"},
    };
    for (const ReadingCase& c : cases) {
        const planner::FiguresReading reading = planner::read_figures(c.text);
        EXPECT_EQ(reading.fields, c.fields) << c.note;
        EXPECT_EQ(reading.unread, c.unread) << c.note;
        EXPECT_EQ(reading.error, c.error) << c.note;
        EXPECT_EQ(reading.unreadText, c.unreadText) << c.note;
        // Both conditions matter: eight fields with `unread` at -1 are not complete, and neither
        // are seven fields with a figure that failed.
        EXPECT_EQ(reading.complete(), c.fields == 7 && c.unread < 0) << c.note;
    }
}

TEST(Figures, EachFigureGoesToItsFieldInTheFormsOrderInTheFormsSyntax) {
    // Blanks inside a figure are dropped, so " 1 0 " is 10. &H10 is hexadecimal 16, &O17 is octal
    // 15, and 1D2 is 1 times 10 to the 2nd, 100. The suffixes #, ! and % leave these whole values
    // unchanged.
    const planner::FiguresReading reading = planner::read_figures(" 1 0 ,5#,5!,&H10,1D2,1%,&O17");
    ASSERT_TRUE(reading.complete());
    EXPECT_EQ(reading.inputs.interestRatePct, 10);
    EXPECT_EQ(reading.inputs.inflationRatePct, 5);
    EXPECT_EQ(reading.inputs.depositInflationPct, 5);
    EXPECT_EQ(reading.inputs.startingLumpSum, 16);
    EXPECT_EQ(reading.inputs.annualProvision, 100);
    EXPECT_EQ(reading.inputs.yearsUntilRetirement, 1);
    EXPECT_EQ(reading.inputs.yearsOfRetirement, 15);
}

// --schedule's and --sweep's figures: a byte-order mark before them (text
// pasted from a file a spreadsheet wrote) is skipped, and only there.
TEST(Figures, CommandLineFiguresAfterAByteOrderMark) {
    struct Case {
        const char* note;
        std::string text;
        const char* error;  // empty: read
    };
    // The literals are split after \xBF because a hex escape takes in every hex digit that
    // follows, so the figure's "10" would become part of it. With two marks only the first is
    // skipped; the second stays in the figure and shows up in the message.
    const std::vector<Case> cases = {
        {"plain", "10,5,5,0,100,1,1", ""},
        {"after a mark", "\xEF\xBB\xBF" "10,5,5,0,100,1,1", ""},
        {"two marks", "\xEF\xBB\xBF\xEF\xBB\xBF" "10,5,5,0,100,1,1",
         "marquentis: the interest figure \"\xEF\xBB\xBF" "10\" is not a number\n"},
        {"a mark inside", "10,\xEF\xBB\xBF" "5,5,0,100,1,1",
         "marquentis: the inflation figure \"\xEF\xBB\xBF" "5\" is not a number\n"},
    };
    for (const Case& c : cases) {
        // Fresh for each case, so a message from one refused line cannot pass for the next one's.
        planner::PlanInputs in{};
        std::string error;
        const bool read = planner::parse_plan_figures(c.text, in, error);
        EXPECT_EQ(read, *c.error == '\0') << c.note;
        EXPECT_EQ(error, c.error) << c.note;
        if (read) {
            EXPECT_EQ(in.interestRatePct, 10) << c.note;
            EXPECT_EQ(in.yearsOfRetirement, 1) << c.note;
        }
    }
}

TEST(Figures, NamesFindTheirFigures) {
    planner::PlanInputs in{};
    for (std::size_t k = 0; k < planner::kPlanFigures; ++k) {
        const int index = planner::figure_named(planner::kFigureFields[k].name);
        // Fatal on a mismatch, because the index is used to pick a field right below.
        ASSERT_EQ(index, static_cast<int>(k));
        // A different number goes in through each name, 1 for the first up to 7 for the last, so
        // the checks after the loop show which field the end names reach.
        planner::figure_at(in, index) = static_cast<double>(k + 1);
    }
    EXPECT_EQ(in.interestRatePct, 1);
    EXPECT_EQ(in.yearsOfRetirement, 7);
    // Names match whole and by case, and a trailing blank is not trimmed.
    for (const char* unknown : {"", "Interest", "years", "interest "}) EXPECT_EQ(planner::figure_named(unknown), -1);
    EXPECT_EQ(planner::figure_names(","), "interest,inflation,deposit_growth,lump_sum,provision,years_until,years_of");
}

}  // namespace
