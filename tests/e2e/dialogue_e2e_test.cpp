// The dialogue as a user's terminal shows it: the real program in an 80x25
// pseudo-terminal, read back cell by cell through a terminal emulator.
#include <gtest/gtest.h>
#include <vterm.h>

#include <csignal>
#include <string>
#include <vector>

#include "tests/e2e/pty_session.hpp"

namespace {

using e2e::kBanner;
using e2e::kByline;
using e2e::kPrompt;
using e2e::kPromptRow;
using e2e::kExampleFigures;
using e2e::kBlue;
using e2e::kBrightWhite;
using e2e::kFormLabels;
using e2e::kRows;
using e2e::milliseconds;
using e2e::padded_row;
using e2e::PtySession;

const std::string kBinary = MARQUENTIS_BINARY;

struct ResultRow {
    std::string_view label;
    std::string_view value;
};
// The figures the program must show for kExampleFigures, in screen order from row 14. A change to
// the example's input needs new values here.
constexpr ResultRow kExampleResults[] = {
    {"      Initial Monthly Payment   =  $", "7.93"},
    {"      Final Monthly Payment     =  $", "8.33"},
    {"      Savings at Retirement     =  $", "102.54"},
    {"      Initial Annual Provision  =  $", "105.13"},
    {"      Final Annual Provision    =  $", "110.52"},
};

// A result row: its label up to the "$" in column 36, the figure right-aligned
// in the field that ends at column 52.
std::string result_row(const ResultRow& result) {
    std::string text(result.label);
    // The first label is 36 characters long, so "7.93" gets 52 - 36 - 4 = 12 spaces and fills
    // columns 49 to 52. Label and value together must not pass 52 characters: the sizes are
    // unsigned, and the count would wrap to a huge number.
    text += std::string(52 - text.size() - result.value.size(), ' ');
    text += result.value;
    return padded_row(text);
}

std::string form_row(std::size_t line, const std::string& figure) {
    return padded_row(std::string(kFormLabels[line]) + "? " + figure);
}

// Rows count from 1, and callers ask for rows 1 to 5. Those without text must still be blank
// across their whole width.
std::string banner_row(int row) {
    if (row == 2) return padded_row(kBanner, 15);
    if (row == 4) return padded_row(kByline, 15);
    return padded_row("");
}

// Both ends are included. The result is empty when every row is blank, and otherwise names each
// offending row with its text, so comparing it with "" makes a failure explain itself.
std::string blank_rows(const PtySession& session, int first, int last) {
    std::string notBlank;
    for (int r = first; r <= last; ++r)
        if (session.row_text(r) != padded_row("")) notBlank += "row " + std::to_string(r) + " '" + session.row_text(r) + "'; ";
    return notBlank;
}

bool waiting_for_figure(const PtySession& session, int row) {
    // Visibility counts as well as position, because the cursor is hidden at the command prompt
    // and its place alone would not show that a figure is being asked for.
    return session.cursor_visible() && session.cursor_row() == row && session.cursor_column() == e2e::kFigureColumn;
}

// Runs the first worked example up to the command prompt.
void start_example(PtySession& session) {
    // A failed ASSERT leaves only this helper. The test is marked as failed, but the caller goes
    // on with its next line.
    session.start(kBinary);
    ASSERT_TRUE(e2e::type_figures(session, kExampleFigures)) << "the form did not ask for every figure";
    ASSERT_TRUE(session.wait_for_text(kPromptRow, 1, kPrompt)) << "no command prompt on row 20:\n" << session.row_text(kPromptRow);
}

// The checks together account for the whole screen: the banner in rows 1 to 5, the form from row
// 6, results in rows 14 to 18, the prompt in row 20, and blank rows between and below. Stray
// output anywhere therefore fails one of them.
void expect_example_screen(const PtySession& session, const std::string& note) {
    for (int r = 1; r <= 5; ++r) EXPECT_EQ(session.row_text(r), banner_row(r)) << note << ": banner row " << r;
    for (std::size_t i = 0; i < kExampleFigures.size(); ++i)
        EXPECT_EQ(session.row_text(6 + static_cast<int>(i)), form_row(i, kExampleFigures[i])) << note << ": form row " << 6 + i;
    for (std::size_t i = 0; i < std::size(kExampleResults); ++i)
        EXPECT_EQ(session.row_text(14 + static_cast<int>(i)), result_row(kExampleResults[i])) << note << ": result row " << 14 + i;
    EXPECT_EQ(session.row_text(kPromptRow), padded_row(kPrompt)) << note;
    for (int blank : {13, 19, 21, 22, 23, 24, 25}) EXPECT_EQ(session.row_text(blank), padded_row("")) << note << ": row " << blank;
    // Colour is checked on every row, blank ones included, since a cleared cell could read as a
    // space and still have lost the blue.
    EXPECT_EQ(e2e::cells_not_coloured(session, 1, kRows, kBrightWhite, kBlue), "") << note;
}

// --- The harness itself: one that misread the terminal would fail these.

TEST(PtySessionHarness, SeesColoursCursorModesAndEndings) {
    struct Row {
        const char* note;
        const char* script;
        // A plain function pointer, so the checks in the table capture nothing and see only the
        // session handed to them.
        bool (*check)(const PtySession&);
        int exitStatus;
        bool modesChanged;
    };
    // The doubled backslashes leave the escapes for the shell's printf to decode. The octal bytes
    // 342 226 221 are E2 96 91 in hexadecimal, the UTF-8 form of U+2591.
    const Row rows[] = {
        {"SGR colours come back as palette indices, SGR 0 as default",
         "printf '\\033[44;97mX\\033[0mY'; exit 3",
         [](const PtySession& s) {
             // SGR 44 is background colour 4. SGR 90 to 97 are the bright foregrounds 8 to 15, so
             // 97 comes back as 15. The third cell was never written and must read as a space.
             return s.cell_char(1, 1) == U'X' && s.fg(1, 1) == 15 && s.bg(1, 1) == 4 && s.fg(1, 2) == e2e::kDefaultColour &&
                    s.bg(1, 2) == e2e::kDefaultColour && s.cell_char(1, 3) == U' ';
         },
         3, false},
        {"the cursor's visibility, shape and place are followed",
         "printf '\\033[?25l\\033[4 q\\033[7;9H'",
         [](const PtySession& s) {
             // The script hides the cursor, selects the steady underline with "4 q", and moves to
             // row 7, column 9, in that order of numbers and counted from 1.
             return !s.cursor_visible() && s.cursor_shape() == VTERM_PROP_CURSORSHAPE_UNDERLINE && s.cursor_row() == 7 &&
                    s.cursor_column() == 9;
         },
         0, false},
        {"modes left changed are noticed", "stty raw -echo", [](const PtySession&) { return true; }, 0, true},
        {"blink and UTF-8 glyphs", "printf '\\033[5m\\342\\226\\221'",
         [](const PtySession& s) { return s.blink(1, 1) && s.cell_char(1, 1) == U'\u2591' && s.text_at(1, 1, 1) == "\u2591"; },
         0, false},
    };
    for (const Row& row : rows) {
        PtySession session;
        session.start_command({"/bin/sh", "-c", row.script});
        // The shell is waited for first, so that its output is complete and the terminal modes are
        // those it left behind.
        const e2e::ProcessEnd end = session.wait_exit();
        EXPECT_TRUE(end.exited_with(row.exitStatus)) << row.note << ": " << e2e::describe(end);
        EXPECT_TRUE(row.check(session)) << row.note << "\n" << session.row_text(1);
        // The comparison works both ways: the stty row must show a difference, and the other rows
        // must show none.
        EXPECT_EQ(!e2e::mode_difference(session.modes_at_start(), session.current_modes()).empty(), row.modesChanged) << row.note;
    }
}

TEST(PtySessionHarness, WaitsEndAndSignalsAreReported) {
    PtySession session;
    // exec puts sleep in the shell's own process, so the signal sent later reaches the sleeper
    // directly and its death by SIGTERM is what gets reported.
    session.start_command({"/bin/sh", "-c", "printf ready; exec sleep 30"});
    ASSERT_TRUE(session.wait_for_text(1, 1, "ready"));
    EXPECT_FALSE(session.wait_for([] { return false; }, milliseconds(200))) << "a wait must give up at its deadline";
    // Giving up on the wait must leave the process running, because the typing and the signal
    // below still need it.
    EXPECT_EQ(session.wait_exit(milliseconds(200)).kind, e2e::ProcessEnd::Kind::StillRunning);
    const std::size_t mark = session.bytes_received();
    session.send("typed");  // echoed by the terminal's line discipline
    EXPECT_TRUE(session.wait_for_text(1, 6, "typed"));
    // sleep reads no input, so the echo is the only output after the mark: "typed" is 5 bytes and
    // starts in column 6, straight after the 5 letters of "ready".
    EXPECT_EQ(session.bytes_since(mark), 5u);
    session.send_signal(SIGTERM);
    const e2e::ProcessEnd end = session.wait_exit();
    EXPECT_TRUE(end.killed_by(SIGTERM)) << e2e::describe(end);
}

// --- The program.

TEST(Dialogue, StartUpShowsTheBannerAndAsksForTheFirstFigure) {
    PtySession session;
    session.start(kBinary);
    // Output can arrive in pieces, so the wait ends only when the empty first form row and the
    // cursor in its field are seen together.
    ASSERT_TRUE(session.wait_for([&] { return session.row_text(6) == form_row(0, "") && waiting_for_figure(session, 6); }))
        << "row 6: '" << session.row_text(6) << "', cursor " << session.cursor_row() << "," << session.cursor_column()
        << (session.cursor_visible() ? " shown" : " hidden");
    for (int r = 1; r <= 5; ++r) EXPECT_EQ(session.row_text(r), banner_row(r)) << "row " << r;
    // A fixed place and text, checked apart from banner_row, which builds its expectation from the
    // shared constants.
    EXPECT_EQ(session.text_at(4, 25, 2), "by");
    EXPECT_EQ(blank_rows(session, 7, kRows), "");
    EXPECT_EQ(e2e::cells_not_coloured(session, 1, kRows, kBrightWhite, kBlue), "");
    EXPECT_EQ(session.cursor_shape(), VTERM_PROP_CURSORSHAPE_UNDERLINE) << "typing starts in overwrite mode";

    const std::optional<std::size_t> firstScreen = e2e::first_screen_bytes(kBinary);
    ASSERT_TRUE(firstScreen.has_value());
    // Recorded in the test report as a measurement; no limit is set on it here.
    RecordProperty("first_screen_bytes", static_cast<int>(*firstScreen));
}

TEST(Dialogue, FirstWorkedExampleShowsItsResultsAndWaitsQuietly) {
    PtySession session;
    start_example(session);
    // The prompt arrives in the same frame as its blank rows; a moment later
    // nothing may have moved.
    ASSERT_TRUE(session.wait_for([&] { return !session.cursor_visible(); })) << "the cursor stays shown at the prompt";
    expect_example_screen(session, "first plan");
    ASSERT_TRUE(session.settle());
    // Marked after the screen has settled, so the last bytes of the prompt's own frame are not
    // taken for output from an idle program.
    const std::size_t mark = session.bytes_received();
    ASSERT_TRUE(session.pump_for(milliseconds(300)));
    EXPECT_EQ(session.bytes_since(mark), 0u) << "an idle prompt sends nothing";
}

TEST(Dialogue, NextKeyClearsTheFormAndAsksAgain) {
    for (const char* key : {"N", "n"}) {
        PtySession session;
        start_example(session);
        session.send(key);
        // The cursor must be back in the first field as well, or typing could begin before the
        // form is ready for the second plan.
        ASSERT_TRUE(session.wait_for([&] { return blank_rows(session, 7, kRows).empty() && waiting_for_figure(session, 6); }))
            << key << ": rows 7 to 25 not cleared: " << blank_rows(session, 7, kRows);
        EXPECT_EQ(session.row_text(6), form_row(0, "")) << key;
        for (int r = 1; r <= 5; ++r) EXPECT_EQ(session.row_text(r), banner_row(r)) << key << ": row " << r;
        EXPECT_EQ(e2e::cells_not_coloured(session, 1, kRows, kBrightWhite, kBlue), "") << key;

        // The second plan uses only what is typed for it.
        ASSERT_TRUE(e2e::type_figures(session, kExampleFigures)) << key;
        ASSERT_TRUE(session.wait_for_text(kPromptRow, 1, kPrompt)) << key;
        expect_example_screen(session, std::string("second plan after ") + key);
    }
}

TEST(Dialogue, EndKeyLeavesABlankBlueScreenAndTheTerminalAsFound) {
    for (const char* key : {"E", "e"}) {
        PtySession session;
        start_example(session);
        session.send(key);
        // The screen is read only after the exit, when the program has sent all it had to send.
        const e2e::ProcessEnd end = session.wait_exit();
        EXPECT_TRUE(end.exited_with(0)) << key << ": " << e2e::describe(end);
        // The text must be gone but the colours must stay: the rows read as spaces, and the next
        // check still wants bright white on blue in every cell.
        EXPECT_EQ(blank_rows(session, 1, kRows), "") << key;
        EXPECT_EQ(e2e::cells_not_coloured(session, 1, kRows, kBrightWhite, kBlue), "") << key;
        EXPECT_TRUE(session.cursor_visible()) << key;
        // The top-left corner is where a shell's next output will begin.
        EXPECT_EQ(session.cursor_row(), 1) << key;
        EXPECT_EQ(session.cursor_column(), 1) << key;
        EXPECT_EQ(session.cursor_shape(), VTERM_PROP_CURSORSHAPE_BLOCK) << key << ": the terminal's own shape back";
        EXPECT_EQ(e2e::mode_difference(session.modes_at_start(), session.current_modes()), "") << key;
    }
}

// An ending the program did not choose still gives the terminal back, and
// leaves the cursor at the start of the row below its last one, so that the
// shell's next line does not run on from the program's.
TEST(Dialogue, EndingSignalsGiveTheTerminalBackOnANewRow) {
    struct Row {
        const char* note;
        int signal;
        bool atPrompt;
    };
    const Row rows[] = {{"SIGTERM while typing the first figure", SIGTERM, false},
                        {"SIGTERM at the command prompt", SIGTERM, true},
                        {"SIGHUP while typing the first figure", SIGHUP, false}};
    for (const Row& row : rows) {
        PtySession session;
        if (row.atPrompt) {
            start_example(session);
            // At the prompt the cursor is hidden, so this waits until the program has gone from
            // drawing the results to waiting for a key.
            ASSERT_TRUE(session.wait_for([&] { return !session.cursor_visible(); })) << row.note;
        } else {
            session.start(kBinary);
            ASSERT_TRUE(session.wait_for([&] { return waiting_for_figure(session, 6); })) << row.note;
        }
        // Taken before the signal, since the ending moves the cursor. While the first figure is
        // typed this is row 6, so the cursor must finish on row 7.
        const int lastRow = session.cursor_row();
        session.send_signal(row.signal);
        // ThreadSanitizer's runtime can hold a signal back while the program
        // sits in poll(); a second one gets through. The program's own build
        // ends on the first.
        const auto alive = [&] {
            const char state = e2e::process_state(session.pid());
            // State 0 means no such process. Z is a process that has ended but has not yet been
            // collected by its parent, and it counts as ended too.
            return state != 0 && state != 'Z';
        };
        // The state is looked at again after the 2 seconds run out, so a program that ended just
        // then is not sent a second signal.
        if (!session.wait_for([&] { return !alive(); }, milliseconds(2000)) && alive()) session.send_signal(row.signal);
        const e2e::ProcessEnd end = session.wait_exit();
        // The program must die of the signal itself. Cleaning up and then exiting with a status of
        // its own would fail here, as the parent could no longer tell what ended it.
        EXPECT_TRUE(end.killed_by(row.signal)) << row.note << ": " << e2e::describe(end);
        EXPECT_TRUE(session.cursor_visible()) << row.note;
        EXPECT_EQ(session.cursor_row(), lastRow + 1) << row.note;
        EXPECT_EQ(session.cursor_column(), 1) << row.note;
        EXPECT_EQ(e2e::mode_difference(session.modes_at_start(), session.current_modes()), "") << row.note;
    }
}

}  // namespace
