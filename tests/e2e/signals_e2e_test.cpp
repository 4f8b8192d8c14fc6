// Signals that end the program from outside: each one gives the terminal
// back and then ends the process by that very signal, also when the
// terminal has stopped reading what the program writes.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/syscall.h>

#include <csignal>
#include <cstring>
#include <string>

#include "tests/e2e/pty_session.hpp"

namespace {

using e2e::milliseconds;
using e2e::PtySession;

const std::string kBinary = MARQUENTIS_BINARY;

constexpr std::string_view kShowCursor = "\x1b[?25h";

std::string name_of(int sig) {
    if (sig >= SIGRTMIN && sig <= SIGRTMAX) return "SIGRTMIN+" + std::to_string(sig - SIGRTMIN);
    const char* abbreviation = ::sigabbrev_np(sig);
    return abbreviation ? std::string("SIG") + abbreviation : "signal " + std::to_string(sig);
}

// Every signal whose default action ends the process, the faults sent from
// outside included: the modes as they were, the cursor shown again on a row
// of its own, and the process ended by that signal, as its parent must see.
TEST(EndingSignals, EachGivesTheTerminalBackAndEndsTheProcessByThatSignal) {
    for (const int sig : e2e::ending_signals()) {
        const std::string note = name_of(sig);
        PtySession session;
        session.start(kBinary);
        ASSERT_TRUE(session.wait_for_text(e2e::kFormTop, 1, std::string(e2e::kFormLabels[0]) + "? ")) << note;
        session.send("12");
        ASSERT_TRUE(session.wait_for_text(e2e::kFormTop, e2e::kFigureColumn, "12")) << note;
        ASSERT_TRUE(session.settle()) << note;
        const int lastRow = session.cursor_row();
        const std::size_t mark = session.bytes_received();

        const e2e::ProcessEnd end = e2e::end_by_signal(session, sig);
        EXPECT_TRUE(end.killed_by(sig)) << note << ": " << e2e::describe(end);
        EXPECT_EQ(e2e::mode_difference(session.modes_at_start(), session.current_modes()), "") << note;
        const std::string after = session.output().substr(mark);
        const std::size_t shown = after.find(kShowCursor);
        EXPECT_NE(shown, std::string::npos) << note << ": no cursor shown";
        EXPECT_NE(after.find("\r\n", shown), std::string::npos) << note << ": no line end after it";
        EXPECT_TRUE(session.cursor_visible()) << note;
        EXPECT_EQ(session.cursor_row(), lastRow + 1) << note;
        EXPECT_EQ(session.cursor_column(), 1) << note;
    }
}

// The terminal stops reading while a few hundred redraws are asked for, so
// that the program sleeps in write(): SIGTERM still ends it within a
// second, and the terminal has its modes back once it is read again.
TEST(EndingSignals, ATerminalThatNoLongerReadsDoesNotHoldTheEndBack) {
    PtySession session;
    session.start(kBinary);
    ASSERT_TRUE(session.wait_for_text(e2e::kFormTop, 1, std::string(e2e::kFormLabels[0]) + "? "));
    ASSERT_TRUE(session.settle());

    // From here on nothing reads the terminal. Each SIGWINCH is a full
    // redraw; a few dozen fill what the terminal holds.
    const auto blocked_in_write = [&] {
        return e2e::process_state(session.pid()) == 'S' && e2e::blocked_syscall(session.pid()) == SYS_write;
    };
    bool stalled = false;
    for (int sent = 0; sent < 5000 && !stalled; ++sent) {
        session.send_signal(SIGWINCH);
        // Pace the flood a little, so that the redraws are not all merged.
        ::poll(nullptr, 0, 2);
        stalled = blocked_in_write();
    }
    ASSERT_TRUE(stalled) << "the program never waited in write()";
    ASSERT_FALSE(session.terminal_closed());

    session.send_signal(SIGTERM);
    const e2e::ProcessEnd end = session.wait_end_unread(milliseconds(1000));
    EXPECT_TRUE(end.killed_by(SIGTERM)) << "a second after SIGTERM: " << e2e::describe(end);

    session.drain();
    EXPECT_EQ(e2e::mode_difference(session.modes_at_start(), session.current_modes()), "");
}

}  // namespace
