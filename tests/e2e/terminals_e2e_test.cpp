// The program on the terminals people have: terminal types that erase or
// set the cursor shape their own way, terminals of 24 rows and smaller ones,
// a resize in the middle of a run, and whatever the terminal showed before
// the program started.
#include <gtest/gtest.h>
#include <vterm.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/pty_session.hpp"
#include "tests/e2e/test_printer.hpp"

namespace {

using e2e::screen_text;
using e2e::kBanner;
using e2e::kExampleFigures;
using e2e::kKeyPrompt;
using e2e::kPrompt;
using e2e::kPromptRow;
using e2e::kBlue;
using e2e::kBrightWhite;
using e2e::kFigureColumn;
using e2e::kFormLabels;
using e2e::kFormTop;
using e2e::milliseconds;
using e2e::padded_row;
using e2e::PtySession;
using e2e::StartOptions;

const std::string kBinary = MARQUENTIS_BINARY;



// What the first screen costs on an xterm (blue clear, banner, first label
// and its question mark, in one write; 385 bytes in five writes before the
// terminal's type was looked at), and what a typed digit costs: the
// figures of bench/screen_bytes_bench.
constexpr std::size_t kFirstScreenBytes = 377;
// The one byte is the digit itself: the terminal moves its own cursor on, so a cursor or colour
// sequence sent with each key would break this figure.
constexpr std::size_t kTypedDigitBytes = 1;

// What goes before the first screen on a terminal of `rows` rows: no
// scrolling margins, the bottom row, one line feed per row.
std::string scroll_away_bytes(int rows) {
    // Colours are reset first so that the rows scrolled in are blank in the terminal's own
    // colours. The line feeds scroll only from the bottom row and only with the margins gone,
    // hence the order. For 25 rows this is 4 + 3 + 5 bytes of sequences and 25 line feeds, 37
    // bytes in all.
    return "\x1b[0m\x1b[r\x1b[" + std::to_string(rows) + "H" + std::string(static_cast<std::size_t>(rows), '\n');
}

// An empty term still puts TERM into the environment list, with an empty value; the tests use that
// as the case of no type at all.
StartOptions with_term(const std::string& term) {
    StartOptions options;
    options.environment = {{"TERM", term}};
    return options;
}

// The sign that the program has drawn its screen and waits for input. The default column is that
// of an empty figure; after n typed characters the cursor stands at kFigureColumn + n, so callers
// pass that to wait for the echo.
bool waiting_for_figure(const PtySession& session, int row, int column = kFigureColumn) {
    return session.cursor_visible() && session.cursor_row() == row && session.cursor_column() == column;
}

std::string form_row(std::size_t line, const std::string& figure) {
    return padded_row(std::string(kFormLabels[line]) + "? " + figure);
}

// How many sequences CSI <digits> <ending> the bytes hold.
std::size_t count_sequences(const std::string& bytes, std::string_view ending) {
    std::size_t count = 0;
    // For "\x1b[12X" and the ending "X", the search skips the digits 1 and 2, stops at the X and
    // counts one. Having no digits matches as well, while "\x1b[1;2X" stops at the semicolon and
    // does not count.
    for (std::size_t at = bytes.find("\x1b["); at != std::string::npos; at = bytes.find("\x1b[", at + 1)) {
        const std::size_t end = bytes.find_first_not_of("0123456789", at + 2);
        // A sequence cut off at the end of the bytes gives npos, which has to be ruled out first:
        // compare throws when its position is past the end.
        if (end != std::string::npos && bytes.compare(end, ending.size(), ending) == 0) ++count;
    }
    return count;
}

// The final byte of ECH, which blanks a number of cells from the cursor on without moving it.
constexpr std::string_view kErase = "X";
// The final bytes of DECSCUSR, the usual sequence for the cursor's shape; the space belongs to it.
constexpr std::string_view kDecscusr = " q";

// The first few cells outside rows 1..lastRow and columns 1..80 that are not
// blank in the terminal's own colours; empty when none is.
std::string drawn_outside_grid(const PtySession& session, int lastRow) {
    std::string found;
    int count = 0;
    for (int r = 1; r <= session.rows(); ++r)
        for (int c = 1; c <= session.columns(); ++c) {
            if (r <= lastRow && c <= e2e::kColumns) continue;
            // Both have to hold: a space on a blue background outside the grid counts as drawn,
            // since it would show as a stray patch of colour.
            if (session.cell_char(r, c) == U' ' && session.bg(r, c) == e2e::kDefaultColour) continue;
            // Only the first three positions are written out, as in "(30,95) ", which keeps a
            // failure message short when a whole screen is wrong.
            if (++count <= 3) found += "(" + std::to_string(r) + "," + std::to_string(c) + ") ";
        }
    return found;
}

// Presses a key until the program takes it and ends: the key prompt throws
// away what was typed during its pause.
e2e::ProcessEnd answer_key_prompt(PtySession& session) {
    // At most 50 waits of 200 ms, so a program that never ends costs about ten seconds; the caller
    // then gets a default ProcessEnd and its own check on the exit reports the failure.
    for (int attempt = 0; attempt < 50; ++attempt) {
        session.send("k");
        const e2e::ProcessEnd end = session.wait_exit(milliseconds(200));
        if (end.kind != e2e::ProcessEnd::Kind::StillRunning) return end;
    }
    return e2e::ProcessEnd{};
}

// --- Terminal types.

TEST(TerminalTypes, RunsOfBlanksAreErasedOnlyWhereTheEraseKeepsTheColour) {
    // Each terminal type runs a full calculation and then starts a new plan, because clearing a
    // filled form is where long runs of blanks are sent. The erase sequences are then counted over
    // the whole output, while the screen has to look the same for all types.
    struct Row {
        const char* term;
        bool erases;
    };
    const Row rows[] = {
        {"screen", false},         // GNU screen: erased cells lose the background
        {"tmux", false},           // so its terminfo says
        {"xterm-256color", true},  //
        {"linux", true},           //
        {"no-such-terminal", true},
        {"", true},
    };
    for (const Row& row : rows) {
        const std::string note = std::string("TERM=") + row.term;
        PtySession session;
        session.start(kBinary, with_term(row.term));
        ASSERT_TRUE(e2e::type_figures(session, kExampleFigures)) << note;
        ASSERT_TRUE(session.wait_for_text(kPromptRow, 1, kPrompt)) << note;
        // The next plan blanks the form and the results again.
        session.send("N");
        // Waits for the emptied prompt row and for the cursor at the first figure together, so
        // that the checks below do not look at a half-finished redraw.
        ASSERT_TRUE(session.wait_for([&] { return session.row_text(kPromptRow) == padded_row("") && waiting_for_figure(session, kFormTop); }))
            << note << "\n" << screen_text(session);
        // Where erases is false, a single erase sequence anywhere in the run fails the test; where
        // it is true, one is enough.
        EXPECT_EQ(count_sequences(session.output(), kErase) > 0, row.erases) << note;
        // Blanks sent as spaces and blanks made by erasing must both end up blue. This is the
        // check that would show an erase used on a terminal that loses the background.
        EXPECT_EQ(e2e::cells_not_coloured(session, 1, e2e::kRows, kBrightWhite, kBlue), "") << note;
        EXPECT_EQ(session.text_at(2, 15, static_cast<int>(kBanner.size())), kBanner) << note;
    }
}

TEST(TerminalTypes, TheLinuxConsoleGetsItsOwnCursorShapes) {
    PtySession session;
    session.start(kBinary, with_term("linux"));
    ASSERT_TRUE(session.wait_for([&] { return waiting_for_figure(session, kFormTop); })) << screen_text(session);
    // On the Linux console CSI ? n c sets the cursor's shape: 2 is the underline, 4 the lower half
    // and 0 the console's default.
    EXPECT_NE(session.output().find("\x1b[?2c"), std::string::npos) << "typing starts with the underline cursor";
    // The underline sequence was already sent at the start, so the searches below begin here and
    // find only what the Ins key caused.
    const std::size_t beforeInsert = session.output().size();
    session.send("\x1b[2~");  // Ins: insert mode, the lower-half cursor
    ASSERT_TRUE(session.wait_for([&] { return session.output().find("\x1b[?4c", beforeInsert) != std::string::npos; }))
        << "no lower-half cursor for insert mode";
    session.send("\x1b[2~");
    ASSERT_TRUE(session.wait_for([&] { return session.output().find("\x1b[?2c", beforeInsert) != std::string::npos; }))
        << "no underline back for overwrite mode";
    ASSERT_TRUE(e2e::type_figures(session, kExampleFigures));
    ASSERT_TRUE(session.wait_for_text(kPromptRow, 1, kPrompt));
    session.send("E");
    const e2e::ProcessEnd end = session.wait_exit();
    EXPECT_TRUE(end.exited_with(0)) << e2e::describe(end);
    const std::string closing = "\x1b[?0c";
    // Compares the very last bytes of the output, so anything written after the shape is given
    // back fails too.
    EXPECT_EQ(session.output().substr(session.output().size() - closing.size()), closing) << "its own shape back at the end";
    EXPECT_EQ(count_sequences(session.output(), kDecscusr), 0u) << "the console would print the q";
}

TEST(TerminalTypes, AnXtermGetsTheSameBytesAsATerminalOfNoKnownType) {
    std::vector<std::string> streams;
    for (const char* term : {"xterm-256color", "no-such-terminal", ""}) {
        const std::string note = std::string("TERM=") + term;
        PtySession session;
        session.start(kBinary, with_term(term));
        ASSERT_TRUE(session.wait_for([&] { return waiting_for_figure(session, kFormTop); })) << note;
        // An exact count: with 25 rows it is 37 bytes of scrolling away and 377 of first screen,
        // 414 together. A single needless sequence shows up here even when the screen looks right.
        EXPECT_EQ(session.bytes_received(), scroll_away_bytes(e2e::kRows).size() + kFirstScreenBytes) << note;
        const std::size_t mark = session.bytes_received();
        session.send("7");
        ASSERT_TRUE(session.wait_for([&] { return waiting_for_figure(session, kFormTop, kFigureColumn + 1); })) << note;
        EXPECT_EQ(session.bytes_since(mark), kTypedDigitBytes) << note;
        EXPECT_EQ(session.output().substr(mark), "7") << note;
        streams.push_back(session.output());
    }
    // A failed ASSERT in the loop leaves the test, so all three streams are present by now. They
    // hold the first screen and the typed digit, compared byte for byte.
    EXPECT_EQ(streams[0], streams[1]) << "an unknown type gets what an xterm gets";
    EXPECT_EQ(streams[0], streams[2]) << "no type at all gets what an xterm gets";
}

// --- Terminals of 24 rows and fewer.

TEST(SmallTerminals, On24RowsEverythingStandsOneRowHigher) {
    std::filesystem::remove(e2e::kPrinterPath);  // no printer: P fails
    PtySession session(24, 80);
    session.start_command({kBinary, e2e::kPrinterOption});
    // The form's top moves from kFormTop to kFormTop - 1: the 25-row layout gives up its blank
    // first row, so every row expected in this test is one less than usual.
    ASSERT_TRUE(session.wait_for([&] { return waiting_for_figure(session, kFormTop - 1); })) << screen_text(session);
    EXPECT_EQ(session.row_text(1), padded_row(kBanner, 15)) << "the banner's row on the first row";
    EXPECT_EQ(session.row_text(kFormTop - 1), form_row(0, ""));
    EXPECT_EQ(e2e::cells_not_coloured(session, 1, 24, kBrightWhite, kBlue), "");
    // The last argument tells the helper on which row the form starts; without it the helper would
    // look for the cursor one row too low.
    ASSERT_TRUE(e2e::type_figures(session, kExampleFigures, kFormTop - 1)) << screen_text(session);
    ASSERT_TRUE(session.wait_for_text(kPromptRow - 1, 1, kPrompt)) << screen_text(session);

    session.send("P");
    // The report and the key prompt have to be on the screen at the same moment, which proves that
    // the prompt on row 24 did not scroll the report away from row 22.
    const bool shown = session.wait_for([&] {
        return e2e::is_fatal_report(session.row_text(22), "Device unavailable") &&
               session.text_at(24, 1, static_cast<int>(kKeyPrompt.size())) == kKeyPrompt;
    });
    ASSERT_TRUE(shown) << "the report and the key prompt on the last rows:\n" << screen_text(session);
    const e2e::ProcessEnd end = answer_key_prompt(session);
    EXPECT_TRUE(end.exited_with(1)) << e2e::describe(end);
}

TEST(SmallTerminals, On24RowsTheKeyRowStandsOnTheLastRow) {
    PtySession session(24, 80);
    session.start(kBinary);
    ASSERT_TRUE(session.wait_for([&] { return waiting_for_figure(session, kFormTop - 1); })) << screen_text(session);
    session.send("\x14");  // Ctrl-T
    std::string keyRow;
    // Ten numbers, each padded to 8 characters, fill the 80 columns exactly, so the comparison
    // covers the whole last row.
    for (int n = 1; n <= 10; ++n) {
        std::string field = std::to_string(n);
        field.resize(8, ' ');
        keyRow += field;
    }
    ASSERT_TRUE(session.wait_for([&] { return session.row_text(24) == keyRow; })) << screen_text(session);
    EXPECT_EQ(e2e::cells_not_coloured(session, 24, 24, kBrightWhite, kBlue), "");
    // The same key takes the key row away again and has to leave the row blank.
    session.send("\x14");
    EXPECT_TRUE(session.wait_for([&] { return session.row_text(24) == padded_row(""); })) << screen_text(session);
    session.send_signal(SIGTERM);
    // The process has to be ended by the signal itself; an ordinary exit with some status does not
    // pass.
    EXPECT_TRUE(session.wait_exit().killed_by(SIGTERM));
}

TEST(SmallTerminals, ATooSmallTerminalHoldsTheKeysUntilAResizeMakesRoom) {
    PtySession session(20, 60);
    session.start(kBinary);
    const std::string notice = "Terminal 60x20: needs 80 columns and 24 rows";
    // The notice is centred: it has 44 characters, so 60 columns leave 8 on its left and it starts
    // in column 9, on row 10 of 20.
    ASSERT_TRUE(session.wait_for([&] { return session.text_at(10, 9, static_cast<int>(notice.size())) == notice; }))
        << screen_text(session);
    EXPECT_EQ(session.bg(10, 1), e2e::terminal_index_of_pc_colour(kBlue)) << "the notice in the screen's colours";
    EXPECT_FALSE(session.cursor_visible());

    session.send("12");
    // That nothing happens can only be seen by giving an answer time to arrive, hence a fixed wait
    // instead of a condition.
    ASSERT_TRUE(session.pump_for(milliseconds(300)));
    // The notice has the numbers 60, 20, 80 and 24 but no "12", so finding that text could only
    // mean an echo.
    EXPECT_EQ(screen_text(session).find("12"), std::string::npos) << "nothing typed is answered while nothing shows:\n"
                                                                  << screen_text(session);

    session.resize(25, 80);
    ASSERT_TRUE(session.wait_for([&] {
        // The cursor two columns into the figure shows that the held digits went through the line
        // editor as typed input, in order.
        return session.row_text(kFormTop) == form_row(0, "12") && waiting_for_figure(session, kFormTop, kFigureColumn + 2);
    })) << "the form with the held digits:\n"
        << screen_text(session);
    EXPECT_EQ(session.text_at(2, 15, static_cast<int>(kBanner.size())), kBanner);
    EXPECT_EQ(e2e::cells_not_coloured(session, 1, e2e::kRows, kBrightWhite, kBlue), "");

    session.resize(24, 80);
    // The half-typed figure has to survive the move to the shorter layout. Waiting for it here
    // also makes sure that Enter is sent only after the redraw.
    ASSERT_TRUE(session.wait_for([&] { return session.row_text(kFormTop - 1) == form_row(0, "12"); })) << screen_text(session);

    session.send("\r");
    // One row higher on 24 rows: the second figure's label on grid row 7.
    const std::vector<std::string> rest(kExampleFigures.begin() + 1, kExampleFigures.end());
    // rest leaves out the first figure, which is the "12" already typed. For i = 0 the label is
    // number 1, normally on row kFormTop + 1, and the missing row brings it to kFormTop.
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const std::string asked = std::string(kFormLabels[i + 1]) + "? ";
        ASSERT_TRUE(session.wait_for_text(kFormTop + static_cast<int>(i), 1, asked)) << screen_text(session);
        session.send(rest[i] + "\r");
    }
    ASSERT_TRUE(session.wait_for_text(kPromptRow - 1, 1, kPrompt)) << screen_text(session);

    // Too small again at the command prompt: a key pressed now waits too.
    session.resize(20, 60);
    ASSERT_TRUE(session.wait_for([&] { return session.text_at(10, 9, static_cast<int>(notice.size())) == notice; }))
        << screen_text(session);
    session.send("E");
    EXPECT_TRUE(session.pump_for(milliseconds(300))) << "the end key was answered while the terminal was too small";
    session.resize(25, 80);
    const e2e::ProcessEnd end = session.wait_exit();
    EXPECT_TRUE(end.exited_with(0)) << e2e::describe(end);
    // On 25 rows the banner belongs on row 2. A final screen still laid out for 24 rows would have
    // it on row 1, so a blank first row proves the new size was used.
    EXPECT_EQ(session.row_text(1), padded_row("")) << "the final screen drawn at the new size";
    EXPECT_EQ(e2e::cells_not_coloured(session, 1, e2e::kRows, kBrightWhite, kBlue), "");
}

// The resident size of a process, in KiB, from /proc/PID/status.
std::optional<long> resident_kib(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    return std::nullopt;
}

// A flood of keys into a terminal too small for the grid: the keyboard
// holds a few thousand and refuses the rest, so memory stays flat; once a
// resize makes room, the run hears one bell and goes on. The keys are
// Ctrl-J, which the line editor takes without doing anything.
TEST(SmallTerminals, AFloodOfKeysWhileTooSmallKeepsMemoryFlatAndRingsOnce) {
    PtySession session(10, 20);
    session.start(kBinary);
    ASSERT_TRUE(session.wait_for([&] { return screen_text(session).find("Terminal 20x10") != std::string::npos; }))
        << screen_text(session);
    const std::string chunk(64 * 1024, '\n');
    constexpr std::size_t kFlood = 50u * 1024 * 1024;
    // 800 chunks of 64 KiB make up the 50 MiB.
    for (std::size_t sent = 0; sent < kFlood; sent += chunk.size()) {
        session.send(chunk);
        session.drain();
    }
    // Everything sent has been read: the program waits for input again.
    ASSERT_TRUE(session.settle()) << "the flood was not read";
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // VmHWM is the highest resident size the process ever had, so memory taken during the flood
    // and given back since still counts. The sanitizers add much memory of their own, so the limit
    // is checked only without them.
    const std::optional<long> peak = resident_kib(session.pid(), "VmHWM");
    ASSERT_TRUE(peak.has_value());
    // 16 MiB, well below the 50 MiB sent: a program that kept every key could not stay under it.
    EXPECT_LT(*peak, 16 * 1024) << "peak resident size in KiB";
#endif
    const std::size_t mark = session.output().size();
    session.resize(25, 80);
    ASSERT_TRUE(session.wait_for([&] {
        return session.row_text(kFormTop) == form_row(0, "") && waiting_for_figure(session, kFormTop, kFigureColumn);
    })) << screen_text(session);
    // Lets all output arrive before the bells are counted; otherwise a second bell could come
    // after the count and go unseen.
    ASSERT_TRUE(session.settle());
    const std::string after = session.output().substr(mark);
    EXPECT_EQ(std::count(after.begin(), after.end(), '\a'), 1) << "one bell for the refused keys";
    ASSERT_TRUE(e2e::type_figures(session, kExampleFigures)) << screen_text(session);
    ASSERT_TRUE(session.wait_for_text(kPromptRow, 1, kPrompt)) << screen_text(session);
    session.send("E");
    EXPECT_TRUE(session.wait_exit().exited_with(0));
}

// --- What was on the terminal before, and what is around the grid.

TEST(StartScreen, WhatTheTerminalShowedGoesIntoItsScrollbackInOrder) {
    struct Row {
        int rows;
        int columns;
    };
    for (const Row row : {Row{25, 80}, Row{40, 100}}) {
        const std::string note = std::to_string(row.columns) + "x" + std::to_string(row.rows);
        PtySession session(row.rows, row.columns);
        std::vector<std::string> lines;
        std::string shown;
        for (int i = 1; i <= row.rows; ++i) {
            // Some lines reach past the grid's 80 columns.
            lines.push_back("$ shell line " + std::to_string(i) + std::string(i % 3 == 0 ? 80 : 10, '.'));
            // A line longer than the terminal would wrap onto a second row and spoil the count of
            // one line per row.
            lines.back().resize(std::min<std::size_t>(lines.back().size(), static_cast<std::size_t>(row.columns)));
            // The line break goes between lines and not after the last, so the text fills the rows
            // exactly and nothing has scrolled yet, as the check on the empty scrollback confirms.
            shown += (i > 1 ? "\r\n" : "") + lines.back();
        }
        session.emulate(shown);
        ASSERT_TRUE(session.scrollback().empty()) << note;
        session.start(kBinary);
        ASSERT_TRUE(session.wait_for([&] { return waiting_for_figure(session, kFormTop); })) << note << "\n" << screen_text(session);
        // One line feed too few would lose the last line, and one too many would add a blank line
        // at the end.
        EXPECT_EQ(session.scrollback(), lines) << note << ": every line kept, in order, and nothing else";
        EXPECT_EQ(drawn_outside_grid(session, e2e::kRows), "") << note;
        EXPECT_EQ(e2e::cells_not_coloured(session, 1, e2e::kRows, kBrightWhite, kBlue), "") << note;
        EXPECT_EQ(session.text_at(2, 15, static_cast<int>(kBanner.size())), kBanner) << note;
        EXPECT_EQ(session.row_text(kFormTop), form_row(0, "")) << note;
    }
}

TEST(StartScreen, AResizeToLargerAndAContinueClearTheWholeTerminal) {
    PtySession session;
    session.start(kBinary);
    ASSERT_TRUE(e2e::type_figures(session, {"10", "5", "5"}));
    ASSERT_TRUE(session.wait_for([&] { return waiting_for_figure(session, kFormTop + 3); }));
    // Typed without Enter, so the redraws have to bring back an unfinished figure as well as the
    // three accepted ones.
    session.send("12");
    ASSERT_TRUE(session.wait_for([&] { return waiting_for_figure(session, kFormTop + 3, kFigureColumn + 2); }));
    const auto form_in_place = [&] {
        return session.row_text(kFormTop) == form_row(0, "10") && session.row_text(kFormTop + 2) == form_row(2, "5") &&
               session.row_text(kFormTop + 3) == form_row(3, "12") && waiting_for_figure(session, kFormTop + 3, kFigureColumn + 2);
    };

    struct Step {
        const char* note;
        // A plain function pointer is enough, as the lambdas below capture nothing.
        void (*act)(PtySession&);
    };
    const Step steps[] = {
        {"resized to 120x50", [](PtySession& s) { s.resize(50, 120); }},
        {"continued", [](PtySession& s) { s.send_signal(SIGCONT); }},
    };
    for (const Step& step : steps) {
        step.act(session);
        // Something else wrote on the terminal meanwhile, inside the grid and
        // outside it; the program's redraw comes after it.
        session.emulate("\x1b[0m\x1b[40;90Hbackground job output\x1b[12;30Hstray");
        ASSERT_TRUE(session.wait_for([&] { return drawn_outside_grid(session, e2e::kRows).empty() && form_in_place(); }))
            << step.note << ":\n" << screen_text(session);
        EXPECT_EQ(e2e::cells_not_coloured(session, 1, e2e::kRows, kBrightWhite, kBlue), "") << step.note;
        // The five cells where "stray" was written have to be blank again, not just recoloured.
        EXPECT_EQ(session.text_at(12, 30, 5), "     ") << step.note;
    }
    session.send("\r");
    ASSERT_TRUE(session.wait_for_text(kFormTop + 4, 1, std::string(kFormLabels[4]) + "? ")) << "the figure was taken";
}

TEST(StartScreen, RedirectedOutputSendsNothingToTheTerminal) {
    // The process id in the name keeps test runs at the same time from sharing one file.
    const std::string path = ::testing::TempDir() + "marquentis-terminals-stdout-" + std::to_string(::getpid()) + ".txt";
    PtySession session;
    StartOptions options;
    options.stdoutFile = path;
    session.start(kBinary, options);
    // With the output in a file there is no screen to wait for, so the end of the terminal's line
    // mode is taken as the sign that the program reads single keys.
    ASSERT_TRUE(session.wait_for([&] { return (session.current_modes().c_lflag & ICANON) == 0; }))
        << "the program never took the keyboard";
    std::string keys;
    for (const std::string& figure : kExampleFigures) keys += figure + "\r";
    session.send(keys + "E");
    EXPECT_TRUE(session.wait_exit().exited_with(0));
    std::ifstream file(path, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    EXPECT_NE(written.find("102.54"), std::string::npos) << written;
    EXPECT_EQ(written.find('\x1b'), std::string::npos) << "no terminal sequences in the output";
    // Keyboard modes are set through termios and not by bytes, so even this run, which reads its
    // keys from the terminal, can leave the output empty.
    EXPECT_EQ(session.output(), "") << "nothing written to the terminal";
}

}  // namespace
