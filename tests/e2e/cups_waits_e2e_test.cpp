// A CUPS scheduler that keeps "P" waiting, end to end: one that takes the
// connection and never answers, and one that answers a byte every half
// second and never finishes. While the program waits on it, a resize is
// drawn and SIGTERM ends the run at once; the printer's limit covers the
// report's whole wait, however the bytes trickle in; and the end of the run
// does not wait on the scheduler again.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/cups_scheduler.hpp"
#include "tests/e2e/pty_session.hpp"
#include "tests/stalling_scheduler.hpp"
#include "tests/worked_example.hpp"

namespace {

using cups_test::StallingScheduler;
using e2e::kExampleFigures;
using e2e::kKeyPrompt;
using e2e::kPrompt;
using e2e::kPromptRow;
using e2e::milliseconds;
using e2e::PtySession;
using e2e::report_row;
using e2e::screen_text;
using Clock = std::chrono::steady_clock;

const std::string kBinary = MARQUENTIS_BINARY;
// The same program with a printer limit of its own (2 s, not 20 s).
const std::string kShortWaitBinary = MARQUENTIS_SHORTWAIT_BINARY;
constexpr milliseconds kShortLimit{MARQUENTIS_SHORT_STALL_LIMIT_MS};

struct Stall {
    const char* note;
    StallingScheduler::Kind kind;
};
const Stall kStalls[] = {
    {"a scheduler that never answers", StallingScheduler::Kind::Silent},
    {"a scheduler that answers a byte every half second", StallingScheduler::Kind::Trickle},
};

bool alive(pid_t pid) {
    const char state = e2e::process_state(pid);
    return state != 0 && state != 'Z';
}

class CupsWaits : public ::testing::Test {
protected:
    void SetUp() override {
#if !MARQUENTIS_TEST_CUPS
        GTEST_SKIP() << "built without CUPS";
#endif
        // No client configuration of the machine's own: the scheduler is
        // the one CUPS_SERVER names.
        root = std::filesystem::path(::testing::TempDir()) / ("marquentis-cups-waits-" + std::to_string(::getpid()));
        std::filesystem::create_directories(root);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    // `binary` printing on cups:q of `server`, at the command prompt of the
    // first worked example.
    ::testing::AssertionResult reach_prompt(PtySession& session, const std::string& binary,
                                            const StallingScheduler& server) {
        if (!server.listening()) return ::testing::AssertionFailure() << "the test's scheduler does not listen";
        e2e::StartOptions options;
        options.environment = {{"CUPS_SERVER", server.server()}, {"CUPS_SERVERROOT", root.string()}};
        options.stderrFile = (root / "err").string();
        session.start_command({binary, "--printer=cups:q"}, options);
        if (!e2e::type_figures(session, kExampleFigures)) return ::testing::AssertionFailure() << "the form did not ask";
        if (!session.wait_for_text(kPromptRow, 1, kPrompt))
            return ::testing::AssertionFailure() << "no prompt:\n" << screen_text(session);
        return ::testing::AssertionSuccess();
    }

    // P pressed: the program has sent its request and waits for the answer.
    static bool press_print_and_wait_on(PtySession& session, const StallingScheduler& server) {
        session.send("P");
        return session.wait_for([&] { return server.received() > 0 && e2e::waiting_on_a_device(session.pid()); });
    }

    std::filesystem::path root;
};

TEST_F(CupsWaits, WhileTheSchedulerKeepsTheReportWaitingAResizeIsDrawnAndSigtermEndsTheRunAtOnce) {
    for (const Stall& stall : kStalls) {
        StallingScheduler server(stall.kind);
        PtySession session;
        ASSERT_TRUE(reach_prompt(session, kBinary, server)) << stall.note;
        ASSERT_TRUE(press_print_and_wait_on(session, server)) << stall.note << ": no request:\n" << screen_text(session);

        // Too small for the grid: the notice is drawn while the wait goes on
        // (a resize by one row would prove nothing: the emulator moves the
        // rows up by itself); and back.
        session.resize(10, 60);
        EXPECT_TRUE(session.wait_for_text(5, 9, "Terminal 60x10: needs 80 columns and 24 rows"))
            << stall.note << ": no redraw while the scheduler kept us waiting:\n" << screen_text(session);
        session.resize(25, 80);
        EXPECT_TRUE(session.wait_for_text(kPromptRow, 1, kPrompt))
            << stall.note << ": no redraw at 25 rows:\n" << screen_text(session);
        EXPECT_EQ(report_row(session, "Device"), 0) << stall.note << ": still waiting, well inside the limit";

        session.send_signal(SIGTERM);
        const bool gone = session.wait_for([&] { return !alive(session.pid()); }, milliseconds(1000));
        EXPECT_TRUE(gone) << stall.note << ": still there a second after SIGTERM";
        const e2e::ProcessEnd end = session.wait_exit();
        EXPECT_TRUE(end.killed_by(SIGTERM)) << stall.note << ": " << e2e::describe(end);
        EXPECT_EQ(e2e::mode_difference(session.modes_at_start(), session.current_modes()), "") << stall.note;
        EXPECT_TRUE(session.cursor_visible()) << stall.note;
    }
}

TEST_F(CupsWaits, PEndsWithItsFatalReportWithinThePrintersLimitAndTheEndDoesNotWaitAgain) {
    for (const Stall& stall : kStalls) {
        StallingScheduler server(stall.kind);
        PtySession session;
        ASSERT_TRUE(reach_prompt(session, kShortWaitBinary, server)) << stall.note;
        const auto pressed = Clock::now();
        ASSERT_TRUE(press_print_and_wait_on(session, server)) << stall.note << ": no request:\n" << screen_text(session);

        // The report's first byte opens the printer, so its failure is
        // "Device unavailable", as every printer that cannot be opened.
        const bool reported = session.wait_for([&] {
            const int row = report_row(session, "Device unavailable");
            return row > 0 && session.text_at(row + 2, 1, static_cast<int>(kKeyPrompt.size())) == kKeyPrompt;
        });
        ASSERT_TRUE(reported) << stall.note << ": no fatal report:\n" << screen_text(session);
        const auto waited = Clock::now() - pressed;
        EXPECT_LT(waited, kShortLimit + std::chrono::seconds(2))
            << stall.note << ": the report waited "
            << std::chrono::duration_cast<milliseconds>(waited).count() << " ms, with a limit of "
            << kShortLimit.count() << " ms";
        if (stall.kind == StallingScheduler::Kind::Trickle) {
            EXPECT_GT(server.answered(), 1u) << "bytes kept coming while the report waited";
        }

        // The key that ends the run: nothing is waited for on the scheduler.
        ASSERT_TRUE(session.settle()) << stall.note << ": no wait for a key:\n" << screen_text(session);
        const auto key = Clock::now();
        session.send("k");
        const e2e::ProcessEnd end = session.wait_exit();
        const auto ending = Clock::now() - key;
        EXPECT_TRUE(end.exited_with(1)) << stall.note << ": " << e2e::describe(end);
        EXPECT_LT(ending, milliseconds(1500))
            << stall.note << ": the end took " << std::chrono::duration_cast<milliseconds>(ending).count() << " ms";
        EXPECT_EQ(e2e::mode_difference(session.modes_at_start(), session.current_modes()), "") << stall.note;

        const std::string said = cups_test::read_whole(root / "err");
        const std::string expected = "marquentis: printer cups:q\n  the scheduler did not answer within " +
                                     std::to_string(kShortLimit.count() / 1000) + " s";
        EXPECT_TRUE(said.starts_with(expected)) << stall.note << ": " << said;
    }
}

// Signals are the main thread's business while the scheduler keeps the
// report waiting too: the CUPS port's worker, inside its libcups call, and
// whatever libcups started from it, block the signals that the program
// handles, but for the faults of their own code.
TEST_F(CupsWaits, WhileTheSchedulerKeepsTheReportWaitingOnlyTheMainThreadTakesSignals) {
    StallingScheduler server(StallingScheduler::Kind::Silent);
    PtySession session;
    ASSERT_TRUE(reach_prompt(session, kBinary, server));
    ASSERT_TRUE(press_print_and_wait_on(session, server)) << "no request:\n" << screen_text(session);

    int otherThreads = 0;
    EXPECT_EQ(e2e::signal_mask_faults(session.pid(), otherThreads), "");
    EXPECT_GE(otherThreads, 1) << "no worker's thread";

    session.send_signal(SIGTERM);
    EXPECT_TRUE(session.wait_exit().killed_by(SIGTERM));
}

}  // namespace
