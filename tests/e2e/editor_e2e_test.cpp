// Number entry and its line editor as a user's terminal shows them: the real
// program in an 80x25 pseudo-terminal, read back through libvterm.
#include <gtest/gtest.h>
#include <unistd.h>
#include <vterm.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/pty_session.hpp"

namespace {

using e2e::kFigureColumn;
using e2e::kFormLabels;
using e2e::kFormTop;
using e2e::padded_row;
using e2e::PtySession;

const std::string kBinary = MARQUENTIS_BINARY;

std::string form_row(std::size_t line, const std::string& typed) {
    return padded_row(std::string(kFormLabels[line]) + "? " + typed);
}

bool waiting_at(const PtySession& session, int row, int column) {
    return session.cursor_visible() && session.cursor_row() == row && session.cursor_column() == column;
}

// Starts the program and waits until it asks for the first figure.
void start(PtySession& session) {
    session.start(kBinary);
    ASSERT_TRUE(session.wait_for([&] { return waiting_at(session, kFormTop, kFigureColumn); }))
        << "no first figure asked for: '" << session.row_text(kFormTop) << "'";
}

TEST(NumberEntry, ARefusedEntryLeavesItsRowsAndAsksAgainAtColumnOne) {
    PtySession session;
    start(session);
    session.send("12abc\r");
    ASSERT_TRUE(session.wait_for([&] { return waiting_at(session, 9, 3); })) << "row 9: '" << session.row_text(9) << "'";
    EXPECT_EQ(session.row_text(6), form_row(0, "12abc"));
    EXPECT_EQ(session.row_text(7), padded_row(""));
    EXPECT_EQ(session.row_text(8), padded_row("Redo from start"));
    EXPECT_EQ(session.row_text(9), padded_row("? "));

    session.send("1E400\r");
    ASSERT_TRUE(session.wait_for([&] { return waiting_at(session, 13, 3); })) << "row 13: '" << session.row_text(13) << "'";
    EXPECT_EQ(session.row_text(9), padded_row("? 1E400"));
    EXPECT_EQ(session.row_text(10), padded_row(""));
    EXPECT_EQ(session.row_text(11), padded_row("Overflow"));
    EXPECT_EQ(session.row_text(12), padded_row("Redo from start"));

    session.send(" 1.177\r");
    ASSERT_TRUE(session.wait_for_text(14, 1, kFormLabels[1])) << "the accepted figure leads to the next label";
    EXPECT_EQ(session.row_text(13), padded_row("?  1.177"));
    EXPECT_EQ(e2e::cells_not_coloured(session, 6, 14, e2e::kBrightWhite, e2e::kBlue), "");
}

TEST(NumberEntry, AFigureFillingTheBottomRowScrollsTheViewportAtOnce) {
    PtySession session;
    start(session);
    // Five refusals take the question mark down to row 21; three accepted
    // figures then bring the fourth label to row 24, the viewport's bottom.
    for (int i = 0; i < 5; ++i) {
        session.send("x\r");
        ASSERT_TRUE(session.wait_for([&] { return waiting_at(session, 9 + 3 * i, 3); })) << "refusal " << i;
    }
    for (int row = 21; row <= 23; ++row) {
        session.send("1\r");
        ASSERT_TRUE(session.wait_for([&] { return waiting_at(session, row + 1, kFigureColumn); })) << "row " << row + 1;
    }
    session.send("1234567890123456789");
    ASSERT_TRUE(session.wait_for([&] { return waiting_at(session, 24, 1); }))
        << "cursor at " << session.cursor_row() << "," << session.cursor_column();
    EXPECT_EQ(session.row_text(23), form_row(3, "1234567890123456789"));
    EXPECT_EQ(session.row_text(24), padded_row(""));
    EXPECT_EQ(session.row_text(5), padded_row("")) << "the banner rows do not move";
    EXPECT_EQ(session.row_text(4), padded_row("          by Tobrelvanquist", 15));

    session.send("0\r");
    ASSERT_TRUE(session.wait_for_text(24, 1, kFormLabels[4])) << "row 24: '" << session.row_text(24) << "'";
    EXPECT_EQ(session.row_text(23), padded_row("0")) << "the 20th byte stands on the continuation row";
}

TEST(LineEditorOnATerminal, InsertModeShowsABlockCursor) {
    PtySession session;
    start(session);
    EXPECT_EQ(session.cursor_shape(), VTERM_PROP_CURSORSHAPE_UNDERLINE);
    session.send("15\x1b[D\x1b[2~");  // 1 5 Left Ins
    ASSERT_TRUE(session.wait_for([&] { return session.cursor_shape() == VTERM_PROP_CURSORSHAPE_BLOCK; }));
    EXPECT_TRUE(waiting_at(session, kFormTop, kFigureColumn + 1));
    session.send("2\x1b[D");  // inserted, then Left ends insert mode
    ASSERT_TRUE(session.wait_for([&] { return session.cursor_shape() == VTERM_PROP_CURSORSHAPE_UNDERLINE; }));
    ASSERT_TRUE(session.wait_for_text(kFormTop, kFigureColumn, "125"));
    EXPECT_TRUE(waiting_at(session, kFormTop, kFigureColumn + 1));
}

// The bell is the one byte BEL: nothing else moves. F1 sends nothing at all.
TEST(LineEditorOnATerminal, UpRingsTheBellAndF1IsSilent) {
    PtySession session;
    start(session);
    std::size_t mark = session.bytes_received();
    session.send("\x1b[A");
    ASSERT_TRUE(session.wait_for([&] { return session.bytes_since(mark) >= 1; })) << "no bell";
    ASSERT_TRUE(session.pump_for(e2e::milliseconds(200)));
    EXPECT_EQ(session.bytes_since(mark), 1u);
    EXPECT_TRUE(waiting_at(session, kFormTop, kFigureColumn));
    mark = session.bytes_received();
    session.send("\x1bOP");
    ASSERT_TRUE(session.pump_for(e2e::milliseconds(200)));
    EXPECT_EQ(session.bytes_since(mark), 0u) << "F1 is ignored without the bell";
}

// The bell waits for the tones still sounding; keys typed meanwhile are
// read as they come: Esc, and a 5 typed after it, are Esc (the line erased)
// and then the 5, not one Alt-5 (a bell, and the 5 lost).
TEST(LineEditorOnATerminal, KeysTypedWhileTheBellWaitsForTheTonesStayApart) {
    PtySession session;
    session.start(kBinary);
    ASSERT_TRUE(e2e::type_figures(session, e2e::kExampleFigures));
    ASSERT_TRUE(session.wait_for_text(e2e::kPromptRow, 1, e2e::kPrompt));
    // Two refused keys: about 0.7 s of low tones. A new plan, "12", and Up,
    // whose bell waits for them.
    session.send("xxN12\x1b[A");
    ASSERT_TRUE(session.wait_for([&] {
        return session.row_text(kFormTop) == form_row(0, "12") && e2e::waiting_for_tone(session.pid());
    })) << "no bell waiting for the tones:\n" << e2e::screen_text(session);
    ASSERT_TRUE(e2e::type_during_wait(session, "\x1b", [&] { return e2e::waiting_for_tone(session.pid()); }))
        << "the Esc was not read during the bell's wait";
    session.send("5");
    ASSERT_TRUE(session.wait_for([&] {
        return session.row_text(kFormTop) == form_row(0, "5") && waiting_at(session, kFormTop, kFigureColumn + 1);
    })) << "Esc then 5: '" << session.row_text(kFormTop) << "'";
}

TEST(LineEditorOnATerminal, CtrlTDrawsAndBlanksTheKeyRow) {
    PtySession session;
    start(session);
    session.send("\x14");
    ASSERT_TRUE(session.wait_for_text(25, 1, "1       2       3       4       5       6       7       8       9       10"))
        << "row 25: '" << session.row_text(25) << "'";
    EXPECT_EQ(e2e::cells_not_coloured(session, 25, 25, e2e::kBrightWhite, e2e::kBlue), "");
    EXPECT_TRUE(waiting_at(session, kFormTop, kFigureColumn)) << "the cursor stays where it was";
    session.send("\x14");
    ASSERT_TRUE(session.wait_for([&] { return session.row_text(25) == padded_row(""); }));
}

TEST(LineEditorOnATerminal, CtrlCMidLineBreaksAfterTheWholeLine) {
    PtySession session;
    start(session);
    session.send("123\x1b[D\x1b[D");
    ASSERT_TRUE(session.wait_for([&] { return waiting_at(session, kFormTop, kFigureColumn + 1); }));
    session.send("\x03");
    ASSERT_TRUE(session.wait_for_text(kFormTop, kFigureColumn, "123*Break*")) << session.row_text(kFormTop);
    ASSERT_TRUE(session.wait_for_text(kFormTop + 1, 1, "Hit any key to return to system"));
    ASSERT_TRUE(session.settle()) << "no wait for the key after the pause";
    session.send("k");
    EXPECT_TRUE(session.wait_exit().exited_with(130));
}

// The second worked example typed with blanks and edits: Backspace as the
// terminal sends it (0x7F), a blank before a figure, a blank among digits.
TEST(LineEditorOnATerminal, TheWorkedExampleTypedWithEditsGivesItsResults) {
    PtySession session;
    start(session);
    const std::vector<std::string> keys = {"8", "3", " 3", "0", "40 000", "2\x7f" "25", "20"};
    const std::vector<std::string> shown = {"8", "3", " 3", "0", "40 000", "25", "20"};
    ASSERT_TRUE(e2e::type_figures(session, keys));
    ASSERT_TRUE(session.wait_for_text(20, 1, "      (P)rint,  (N)ext  or  (E)nd  ?"));
    for (std::size_t i = 0; i < shown.size(); ++i)
        EXPECT_EQ(session.row_text(6 + static_cast<int>(i)), form_row(i, shown[i])) << "form row " << 6 + i;
    const std::vector<std::string> results = {"846.10", "1,791.18", "1,070,559.39", "84,680.00", "154,297.02"};
    for (std::size_t i = 0; i < results.size(); ++i)
        EXPECT_EQ(session.text_at(14 + static_cast<int>(i), 53 - static_cast<int>(results[i].size()),
                                  static_cast<int>(results[i].size())),
                  results[i])
            << "result row " << 14 + i << ": '" << session.row_text(14 + static_cast<int>(i)) << "'";
}

// At the results prompt Ctrl-Break (SIGINT from outside) and dropped keys
// do nothing at all; the prompt's keys act in either case.
TEST(CommandKeys, CtrlBreakAndDroppedKeysDoNothingAtThePrompt) {
    PtySession session;
    start(session);
    ASSERT_TRUE(e2e::type_figures(session, {"10", "5", "5", "0", "100", "1", "1"}));
    ASSERT_TRUE(session.wait_for_text(20, 1, "      (P)rint,  (N)ext  or  (E)nd  ?"));
    ASSERT_TRUE(session.wait_for([&] { return !session.cursor_visible(); }));
    const std::string before = session.row_text(14);
    const std::size_t mark = session.bytes_received();
    session.send_signal(SIGINT);
    session.send("\x1b[1;5A");  // Ctrl-Up: no key text
    ASSERT_TRUE(session.pump_for(e2e::milliseconds(300))) << "the program ended";
    EXPECT_EQ(session.bytes_since(mark), 0u);
    EXPECT_EQ(session.row_text(14), before);
    session.send("e");
    EXPECT_TRUE(session.wait_exit().exited_with(0));
}

// Keys typed while the shell was still starting the program reach it under
// the cooked line discipline, where each Enter became a line feed.
TEST(LineEditorOnATerminal, FiguresTypedBeforeTheProgramStartedAreKeptApart) {
    const std::string flag = ::testing::TempDir() + "marquentis-e2e-go-" + std::to_string(::getpid());
    std::remove(flag.c_str());
    PtySession session;
    session.start_command({"/bin/sh", "-c", "while [ ! -e '" + flag + "' ]; do sleep 0.01; done; exec " + kBinary});
    session.send("8\r3\r2\r");
    // The line discipline echoes them: they are queued before the program runs.
    ASSERT_TRUE(session.wait_for_text(3, 1, "2"));
    { std::ofstream(flag.c_str()) << "go"; }
    ASSERT_TRUE(session.wait_for([&] { return waiting_at(session, 9, kFigureColumn); }))
        << "row 6: '" << session.row_text(6) << "'";
    std::remove(flag.c_str());
    EXPECT_EQ(session.row_text(6), form_row(0, "8"));
    EXPECT_EQ(session.row_text(7), form_row(1, "3"));
    EXPECT_EQ(session.row_text(8), form_row(2, "2"));
    session.send("\n5");
    ASSERT_TRUE(session.wait_for_text(9, kFigureColumn, "5")) << "a later line feed is Ctrl-Enter: nothing";
}

}  // namespace
