// The text screen: where print items land, line ends, scrolling, the
// viewport operations and their refusals.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/run/output.hpp"
#include "console/screen.hpp"
#include "planner/dialogue.hpp"
#include "fakes.hpp"

namespace {

using console::ItemSep;
using console::TextScreen;

using fakes::row_text;

// "ABC...Z" repeated to n bytes, so that every position is recognisable.
std::string letters(int n) {
    // The cycle restarts every 26 bytes, so byte 80 is 'C' (80 % 26 = 2). That is the letter the
    // wrapping cases expect first on the following row.
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('A' + i % 26);
    return s;
}

// Row and column count from 1. The length of text sets how many cells are compared, so a single
// space checks that exactly one cell is blank.
struct Expect {
    int row;
    int column;
    std::string text;
};

// One put_text call with the cursor before and after it. Only the listed cells are compared, so an
// empty cells list leaves the case checking the cursor alone.
struct ItemCase {
    const char* note;
    int startRow;
    int startColumn;  // 81 = a full row waiting for its wrap
    std::string text;
    ItemSep sep;
    int endRow;
    int endColumn;
    std::vector<Expect> cells;
};

// The zones in these cases start at columns 1, 15, 29, 43 and 57, and from 57 on a Zone ends the
// line. An item must fit in what is left of the row: 37 bytes from column 15 end at 51 and stay,
// while 30 bytes from column 60 would end at 89 and move down whole. An item longer than a row is
// split at column 80 instead.
TEST(PutText, PlacesItemsByTheFitZoneAndLineRules) {
    const std::vector<ItemCase> cases = {
        {"empty item with Zone at column 1 moves to column 15", 6, 1, "", ItemSep::Zone, 6, 15, {}},
        {"37 bytes with EndLine from column 15 fill 15..51 and end the row", 6, 15, letters(37), ItemSep::EndLine,
         7, 1, {{6, 15, letters(37)}, {6, 52, " "}}},
        {"59 bytes with Join at column 1 leave the cursor at column 60", 6, 1, letters(59), ItemSep::Join, 6, 60,
         {{6, 1, letters(59)}}},
        {"empty item with EndLine leaves one empty row", 6, 1, "", ItemSep::EndLine, 7, 1, {}},
        {"30 bytes at column 60 do not fit and start the next row", 6, 60, letters(30), ItemSep::Join, 7, 31,
         {{7, 1, letters(30)}, {6, 60, " "}}},
        {"100 bytes at column 1 fill the row and go on with 20 bytes", 6, 1, letters(100), ItemSep::EndLine, 8, 1,
         {{6, 1, letters(80)}, {7, 1, letters(100).substr(80)}, {7, 21, " "}}},
        {"exactly 80 bytes with EndLine use one row", 6, 1, letters(80), ItemSep::EndLine, 7, 1,
         {{6, 1, letters(80)}, {7, 1, " "}}},
        {"exactly 80 bytes with Join wait to wrap at column 81", 6, 1, letters(80), ItemSep::Join, 6, 81, {}},
        {"a long item at column 1 needs no line end first", 6, 1, letters(81), ItemSep::Join, 7, 2,
         {{6, 1, letters(80)}, {7, 1, "C"}}},
        {"an empty item never causes a line end, even at column 80", 6, 80, "", ItemSep::Join, 6, 80, {}},
        {"Zone from column 15 pads a whole zone to 29", 6, 15, "", ItemSep::Zone, 6, 29, {{6, 15, std::string(14, ' ')}}},
        {"Zone from column 43 goes to 57", 6, 43, "", ItemSep::Zone, 6, 57, {}},
        {"Zone from column 56 goes to 57", 6, 56, "", ItemSep::Zone, 6, 57, {}},
        {"Zone from column 57 ends the line", 6, 57, "", ItemSep::Zone, 7, 1, {}},
        {"Zone from column 80 ends the line", 6, 80, "", ItemSep::Zone, 7, 1, {}},
        {"Zone in the deferred-wrap state ends the line once", 6, 81, "", ItemSep::Zone, 7, 1, {}},
        {"a line end after a full row moves down one row only", 6, 81, "", ItemSep::EndLine, 7, 1, {}},
        {"a byte after a full row starts the next row", 6, 81, "X", ItemSep::Join, 7, 2, {{7, 1, "X"}}},
        {"a line end above the viewport moves down without scrolling", 2, 1, "", ItemSep::EndLine, 3, 1, {}},
    };
    for (const ItemCase& row : cases) {
        // A fresh console for each case keeps text and cursor state from leaking into the next
        // one.
        fakes::FakeConsole fc;
        TextScreen& screen = fc.console.screen;
        // No case gets further down than row 8, so the viewport never scrolls and the expected
        // rows stay where they were written. Row 2 lies above this viewport, which one case relies
        // on.
        screen.view = {6, 24};
        // The cursor is set directly, so a case can begin at column 81 without first printing a
        // full row.
        screen.cursorRow = row.startRow;
        screen.cursorColumn = row.startColumn;
        console::put_text(fc.console, row.text, row.sep);
        EXPECT_EQ(screen.cursorRow, row.endRow) << row.note;
        EXPECT_EQ(screen.cursorColumn, row.endColumn) << row.note;
        // The last column is inclusive: 37 bytes from column 15 are read back as columns 15 to 51.
        for (const Expect& e : row.cells)
            EXPECT_EQ(row_text(screen, e.row, e.column, e.column + static_cast<int>(e.text.size()) - 1), e.text)
                << row.note;
    }
}

// A screen with each row's number in its first cells, to see which rows moved.
void number_rows(TextScreen& screen) {
    // Only the characters change; colours and cursor stay as they were. Rows 1 to 9 write one
    // digit, so an expected "5 " relies on the second cell being blank already.
    for (int r = 1; r <= 25; ++r) {
        const std::string n = std::to_string(r);
        for (std::size_t i = 0; i < n.size(); ++i) screen.at(r, 1 + static_cast<int>(i)).ch = static_cast<std::uint8_t>(n[i]);
    }
}

TEST(ScreenLineEnd, ScrollsTheViewportOnlyAtItsBottomRow) {
    struct Case {
        const char* note;
        int top, bottom, cursorRow;
        std::vector<std::pair<int, std::string>> rowsAfter;  // row, first two cells
        int cursorAfter;
    };
    const std::vector<Case> cases = {
        {"bottom row 24 of 6..24: rows 7..24 move up, 1..5 and 25 stay", 6, 24, 24,
         {{1, "1 "}, {5, "5 "}, {6, "7 "}, {23, "24"}, {24, "  "}, {25, "25"}}, 24},
        {"a cursor on row 25 outside the viewport scrolls it from its bottom", 6, 24, 25,
         {{6, "7 "}, {24, "  "}, {25, "25"}}, 24},
        {"a one-row viewport is blanked", 10, 10, 10, {{9, "9 "}, {10, "  "}, {11, "11"}}, 10},
        {"not at the bottom: no scrolling", 6, 24, 12, {{6, "6 "}, {12, "12"}, {24, "24"}}, 13},
        {"the whole screen as viewport scrolls row 1 away", 1, 25, 25, {{1, "2 "}, {24, "25"}, {25, "  "}}, 25},
    };
    for (const Case& c : cases) {
        fakes::FakeConsole fc;
        TextScreen& screen = fc.console.screen;
        // This differs from the 0x07 that untouched cells carry, so a row blanked in the current
        // colours can be told from one left alone.
        screen.attribute = 0x1F;
        number_rows(screen);
        screen.view = {c.top, c.bottom};
        screen.cursorRow = c.cursorRow;
        // Starting away from column 1 makes the return to column 1 visible.
        screen.cursorColumn = 40;
        // An empty item gives a bare line end, so nothing is printed over the row numbers.
        console::put_text(fc.console, "", ItemSep::EndLine);
        for (const auto& [r, text] : c.rowsAfter) EXPECT_EQ(row_text(screen, r, 1, 2), text) << c.note << ", row " << r;
        EXPECT_EQ(screen.cursorRow, c.cursorAfter) << c.note;
        EXPECT_EQ(screen.cursorColumn, 1) << c.note;
        // Without a scroll there is no new row to examine, so the row 12 case skips this check.
        if (c.cursorRow >= c.bottom) {
            EXPECT_EQ(screen.at(c.bottom, 40).attr, 0x1F) << c.note << ": the new row is blank in the current colours";
        }
    }
}

TEST(ViewOperations, ClearSetAndResetTheViewport) {
    fakes::FakeConsole fc;
    auto& con = fc.console;
    TextScreen& screen = con.screen;
    number_rows(screen);
    // Foreground 15 plus background 1 times 16 gives 0x1F.
    console::set_colors(con, 15, 1, 0);
    EXPECT_EQ(screen.attribute, 0x1F);
    EXPECT_EQ(screen.at(3, 1).attr, 0x07) << "set_colors leaves the cells alone";

    // Row 12 is already inside 6..24, so the move to row 6 shows that set_view goes to the top row
    // even when the cursor would still be within the viewport.
    screen.cursorRow = 12;
    console::set_view(con, 6, 24);
    EXPECT_EQ(screen.cursorRow, 6);
    EXPECT_EQ(row_text(screen, 12, 1, 2), "12") << "set_view writes nothing";

    console::clear_view(con);
    EXPECT_EQ(row_text(screen, 5, 1, 2), "5 ") << "the rows above the viewport keep their text";
    // Row 25 is below the viewport, yet clear_view blanks it as well; only the rows above keep
    // their text.
    for (int r : {6, 15, 24, 25}) {
        EXPECT_EQ(row_text(screen, r), std::string(80, ' ')) << "row " << r;
        EXPECT_EQ(screen.at(r, 80).attr, 0x1F) << "row " << r;
    }
    EXPECT_EQ(screen.cursorRow, 6);
    EXPECT_EQ(screen.cursorColumn, 1);

    // After the reset the clear reaches rows 1 to 5 too, which the previous clear had to leave
    // alone.
    console::reset_view(con);
    console::clear_view(con);
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(row_text(screen, r), std::string(80, ' ')) << "row " << r;
    EXPECT_EQ(screen.at(1, 1).attr, 0x1F);
    EXPECT_EQ(screen.cursorRow, 1);
    EXPECT_EQ(screen.cursorColumn, 1);
    EXPECT_EQ(fc.display.shows, 0) << "the display waits for the run to wait";
    console::before_input_wait(con);
    EXPECT_EQ(fc.display.last.at(1, 1).attr, 0x1F) << "the display was brought up to date";
}

TEST(ViewOperations, BadArgumentsAreRefusedAndChangeNothing) {
    struct Case {
        const char* note;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*call)(console::Console&);
    };
    const std::vector<Case> cases = {
        {"set_view top 0", [](console::Console& c) { console::set_view(c, 0, 10); }},
        {"set_view top above bottom", [](console::Console& c) { console::set_view(c, 11, 10); }},
        {"set_view bottom 26", [](console::Console& c) { console::set_view(c, 1, 26); }},
        {"set_colors with nothing", [](console::Console& c) { console::set_colors(c, {}, {}, {}); }},
        {"set_colors foreground 32", [](console::Console& c) { console::set_colors(c, 32, {}, {}); }},
        {"set_colors background 16", [](console::Console& c) { console::set_colors(c, {}, 16, {}); }},
        {"set_colors border 16", [](console::Console& c) { console::set_colors(c, {}, {}, 16); }},
        {"set_colors negative", [](console::Console& c) { console::set_colors(c, -1, {}, {}); }},
        {"set_columns 60", [](console::Console& c) { console::set_columns(c, 60); }},
        {"set_columns 256", [](console::Console& c) { console::set_columns(c, 256); }},
    };
    for (const Case& c : cases) {
        fakes::FakeConsole fc;
        // With the trap on, the refusal is expected to reach the test as a thrown RunError.
        fc.console.run.errorTrap = true;
        // A set_view that went through would move the cursor to its top row, so row 9 reveals a
        // partly applied call.
        fc.console.screen.cursorRow = 9;
        // This is a full copy, taken before the call, so the later comparison covers every cell
        // and not just a few samples.
        const console::TextScreen before = fc.console.screen;
        try {
            c.call(fc.console);
            // ADD_FAILURE does not stop the test, so the state checks below still run for this
            // case.
            ADD_FAILURE() << c.note << ": no error";
        } catch (const console::RunError& error) {
            EXPECT_EQ(error.number, console::kIllegalFunctionCall) << c.note;
        }
        const console::TextScreen& after = fc.console.screen;
        EXPECT_EQ(after.cells, before.cells) << c.note;
        EXPECT_EQ(after.attribute, before.attribute) << c.note;
        EXPECT_EQ(after.view.top, before.view.top) << c.note;
        EXPECT_EQ(after.view.bottom, before.view.bottom) << c.note;
        EXPECT_EQ(after.cursorRow, 9) << c.note;
    }
}

// Foreground bit 16 becomes the blink bit 0x80 and its low four bits stay in place. Of the
// background only the low three bits count, shifted up by four: 30 on 9 gives 0x80 + 0x10 + 14 =
// 0x9E, the same as 30 on 1 would.
TEST(ViewOperations, ColoursComputeTheAttributeWithBlink) {
    struct Case {
        int fg, bg;
        std::uint8_t attribute;
    };
    for (const Case& c : std::vector<Case>{{15, 1, 0x1F}, {7, 0, 0x07}, {16 + 14, 9, 0x80 | 0x10 | 14}, {31, 15, 0xFF}}) {
        fakes::FakeConsole fc;
        console::set_colors(fc.console, c.fg, c.bg, 0);
        EXPECT_EQ(fc.console.screen.attribute, c.attribute) << c.fg << "," << c.bg;
    }
}

TEST(KeyRow, IsDrawnOnRow25AndKeptOutOfTheViewport) {
    fakes::FakeConsole fc;
    auto& con = fc.console;
    TextScreen& screen = con.screen;
    console::set_colors(con, 15, 1, 0);
    console::set_key_row(con, true);
    std::string expected;
    for (int n = 1; n <= 10; ++n) {
        std::string field = std::to_string(n);
        // Ten fields padded to 8 cells fill the 80 columns exactly. The tenth starts at 9 * 8 + 1
        // = 73, which is where its two digits are checked below.
        field.resize(8, ' ');
        expected += field;
    }
    EXPECT_EQ(row_text(screen, 25), expected);
    EXPECT_EQ(screen.at(25, 73).ch, '1');
    EXPECT_EQ(screen.at(25, 74).ch, '0');

    // The trap is on only around the call that must be refused.
    con.run.errorTrap = true;
    EXPECT_THROW(console::set_view(con, 1, 25), console::RunError) << "row 25 is taken by the key row";
    con.run.errorTrap = false;

    console::set_view(con, 6, 24);
    console::clear_view(con);
    EXPECT_EQ(row_text(screen, 25), expected) << "clear_view draws the key row again";
    console::reset_view(con);
    // While the key row is shown the reset viewport stops at row 24, so scrolling cannot carry the
    // key row away.
    EXPECT_EQ(screen.view.bottom, 24);

    console::restore_screen(con);
    EXPECT_EQ(row_text(screen, 25), std::string(80, ' '));
    EXPECT_EQ(screen.at(25, 1).attr, 0x07) << "restore blanks row 25 in light grey on black";
    EXPECT_TRUE(screen.cursorVisible);
}

// "AB" goes to columns 5 and 6 of row 25, the carriage return goes back to column 1, and the line
// feed on the last row moves all 25 rows up. "CD" then lands on the new row 25 and leaves the
// cursor at column 3.
TEST(Teletype, WritesAtTheCursorKeepingColoursAndScrollsAllRows) {
    fakes::FakeConsole fc;
    TextScreen& screen = fc.console.screen;
    number_rows(screen);
    screen.at(25, 5).attr = 0x4E;
    // The viewport is set to show that teletype_write ignores it: row 1 would keep its "1" if only
    // rows 6..24 scrolled.
    screen.view = {6, 24};
    screen.cursorRow = 25;
    screen.cursorColumn = 5;
    console::teletype_write(screen, "AB\r\nCD");
    EXPECT_EQ(row_text(screen, 24, 1, 6), "25  AB") << "row 25 moved up, banner rows too";
    EXPECT_EQ(row_text(screen, 1, 1, 2), "2 ");
    EXPECT_EQ(screen.at(24, 5).attr, 0x4E) << "the written cell kept its colour";
    EXPECT_EQ(row_text(screen, 25, 1, 3), "CD ");
    EXPECT_EQ(screen.cursorRow, 25);
    EXPECT_EQ(screen.cursorColumn, 3);
}

}  // namespace

namespace {

// The display is brought up to date before the run waits, and only then:
// the first screen of the dialogue is one update, a typed digit one more,
// and print statements between waits reach no device.
TEST(Presenting, TheDisplayIsUpdatedBeforeEachWaitOnly) {
    struct Case {
        int keys;
        int shows;
        const char* note;
    };
    // There is one update for each wait: the wait that finds no key counts as well, so the number
    // of shows is one more than the number of keys.
    for (const Case& c : {Case{0, 1, "the first screen"}, Case{1, 2, "and a typed digit"}}) {
        fakes::FakeConsole fc;
        for (int i = 0; i < c.keys; ++i) fc.keys.later.push_back({'7', 8});
        console::start_run(fc.console);
        // The dialogue keeps asking for keys, and the exception thrown once the queued ones are
        // used up is what ends it here.
        EXPECT_THROW(planner::run_dialogue(fc.console), std::runtime_error) << "the script runs out";
        EXPECT_EQ(fc.display.shows, c.shows) << c.note;
        // Offset 56 counts from 0 and is therefore column 57. The prompt takes five characters,
        // and a typed digit adds a sixth.
        EXPECT_EQ(fc.display.text(6).substr(56, 5 + c.keys), c.keys ? "=  ? 7" : "=  ? ") << c.note;
        EXPECT_TRUE(fc.display.last.cursorVisible) << c.note;
    }

    fakes::FakeConsole fc;
    console::Console& con = fc.console;
    console::start_run(con);
    console::put_text(con, "first", ItemSep::EndLine);
    console::before_input_wait(con);
    // The later counts build on this one, so a wrong value here ends the test at once.
    ASSERT_EQ(fc.display.shows, 1);
    const int flushes = fc.streams.flushes;
    // Clearing puts the cursor at row 1, the Zone moves it to column 15 for "banner", and set_view
    // takes it to row 6 for "label". "more" follows on the same row, and its line end leaves the
    // cursor on row 7.
    console::set_colors(con, 15, 1, 0);
    console::clear_view(con);
    console::put_text(con, "", ItemSep::Zone);
    console::put_text(con, "banner", ItemSep::EndLine);
    console::set_view(con, 6, 24);
    console::put_text(con, "label", ItemSep::Join);
    console::set_key_row(con, true);
    console::put_text(con, "more", ItemSep::EndLine);
    EXPECT_EQ(fc.display.shows, 1) << "statements between waits reach no device";
    EXPECT_EQ(fc.streams.flushes, flushes);
    // The deadline has already come, so the test loses no time, yet the pause still has to update
    // the display.
    con.keys.pause_until(std::chrono::steady_clock::now());
    EXPECT_EQ(fc.display.shows, 2) << "a pause is a wait too";
    EXPECT_EQ(fc.display.text(1, 15, 20), "banner");
    EXPECT_EQ(fc.display.text(6, 1, 5), "label");

    console::put_text(con, "before the report", ItemSep::EndLine);
    console::select_printer(con);
    console::put_text(con, "report", ItemSep::EndLine);
    EXPECT_EQ(fc.display.shows, 3) << "the printer may keep the run waiting: the screen goes first";
    EXPECT_EQ(fc.display.text(7, 1, 17), "before the report");
    // The exact comparison also shows that the text printed before select_printer did not go to
    // the printer.
    EXPECT_EQ(fc.printer.bytes, "report\r\n");
}

}  // namespace
