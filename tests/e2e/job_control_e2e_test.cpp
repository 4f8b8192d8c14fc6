// Stopped and continued from outside: the terminal is handed back while the
// program is stopped, taken again and redrawn when it runs in the foreground
// again; continued in the background, it stops again at once without
// touching the terminal, until the shell brings it to the front.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vterm.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/pty_session.hpp"

namespace {

using e2e::kExampleFigures;
using e2e::kKeyPrompt;
using e2e::kPrompt;
using e2e::kPromptRow;
using e2e::milliseconds;
using e2e::PtySession;

const std::string kBinary = MARQUENTIS_BINARY;
const std::string kJobShell = MARQUENTIS_JOB_SHELL;

bool input_is_raw(const PtySession& session) { return (session.current_modes().c_lflag & ICANON) == 0; }

bool modes_as_found(const PtySession& session) {
    return e2e::mode_difference(session.modes_at_start(), session.current_modes()).empty();
}

bool stopped(pid_t pid) { return e2e::process_state(pid) == 'T'; }

// The exit status of a run whose terminal went away while it waited.
constexpr int kHangUpStatus = 129;

// Where a stop can find the program: each waiting point of the dialogue.
struct WaitingPoint {
    const char* note;
    std::function<bool(PtySession&)> reach;
};

const WaitingPoint kWaitingPoints[] = {
    {"the form", [](PtySession& s) { return s.wait_for_text(e2e::kFormTop, 1, std::string(e2e::kFormLabels[0]) + "? "); }},
    {"the results prompt",
     [](PtySession& s) { return e2e::type_figures(s, kExampleFigures) && s.wait_for_text(kPromptRow, 1, kPrompt); }},
    {"the key prompt",
     [](PtySession& s) {
         return e2e::type_figures(s, {"10", "5", "5", "0", "100", "0", "1"}) && s.wait_for_text(17, 1, kKeyPrompt);
     }},
};

// The program run as a job of a shell: it is not a session leader, so the
// kernel stops it (a session leader's group has no parent to resume it and
// is never stopped).
// The job the shell of `session` runs, once it has started.
pid_t job_of(PtySession& session) {
    pid_t job = 0;
    session.wait_for([&] {
        const auto children = e2e::children_of(session.pid());
        job = children.empty() ? 0 : children.front();
        return job != 0;
    });
    return job;
}

pid_t start_job(PtySession& session) {
    session.start_command({kJobShell, kBinary});
    return job_of(session);
}

TEST(JobControl, StopFromOutsideHandsTheTerminalBackAndContinueRedrawsIt) {
    for (const WaitingPoint& point : kWaitingPoints) {
        PtySession session;
        const pid_t job = start_job(session);
        ASSERT_NE(job, 0) << point.note;
        ASSERT_TRUE(point.reach(session)) << point.note;
        ASSERT_TRUE(session.settle(job)) << point.note;
        const std::string before = session.snapshot();

        ::kill(job, SIGTSTP);
        ASSERT_TRUE(session.wait_for([&] { return stopped(job); })) << point.note << ": not stopped";
        ASSERT_TRUE(session.wait_for([&] { return modes_as_found(session); }))
            << point.note << ": " << e2e::mode_difference(session.modes_at_start(), session.current_modes());
        // Stopped means not running at all: not once in 200 ms.
        const auto switches = e2e::context_switches(job);
        EXPECT_TRUE(session.pump_for(milliseconds(200))) << point.note;
        EXPECT_TRUE(stopped(job) && e2e::context_switches(job) == switches)
            << point.note << ": it must stay stopped, not run";
        EXPECT_TRUE(session.cursor_visible()) << point.note << ": the cursor is handed back too";

        // Spoil the emulated screen: only a full redraw can bring it back.
        session.emulate("\x1b[H\x1b[2J");
        ::kill(job, SIGCONT);
        EXPECT_TRUE(session.wait_for([&] { return input_is_raw(session) && session.snapshot() == before; }))
            << point.note << ": the screen after SIGCONT\n" << session.snapshot();
        EXPECT_NE(e2e::process_state(job), 'T') << point.note;

        ::kill(job, SIGTERM);
        EXPECT_TRUE(session.wait_exit().exited_with(128 + SIGTERM)) << point.note;
        EXPECT_TRUE(modes_as_found(session)) << point.note;
    }
}

// Answers coming from a pipe while the screen is the terminal: the stop and
// the continue reach the program through its wait on the pipe, and the
// terminal is taken again in full, the cursor's shape too.
TEST(JobControl, WithAnswersFromAPipeContinueRedrawsTheScreen) {
    const std::string fifo = ::testing::TempDir() + "marquentis-e2e-answers-" + std::to_string(::getpid());
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    e2e::StartOptions options;
    options.stdinFile = fifo;
    PtySession session;
    session.start_command({kJobShell, kBinary}, options);
    // Opening the pipe's end meets the shell opening the other as its input.
    const int answers = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    ::unlink(fifo.c_str());
    ASSERT_GE(answers, 0);
    const pid_t job = job_of(session);
    ASSERT_NE(job, 0);
    ASSERT_EQ(::write(answers, "10\n", 3), 3);
    ASSERT_TRUE(session.wait_for_text(e2e::kFormTop + 1, 1, std::string(e2e::kFormLabels[1]) + "? "))
        << e2e::screen_text(session);
    ASSERT_TRUE(session.wait_for([&] { return session.cursor_shape() == VTERM_PROP_CURSORSHAPE_UNDERLINE; }));
    ASSERT_TRUE(session.settle(job));
    const std::string before = session.snapshot();

    ::kill(job, SIGTSTP);
    ASSERT_TRUE(session.wait_for([&] { return stopped(job) && modes_as_found(session); }));
    session.emulate("\x1b[H\x1b[2J\x1b[0 q");
    ::kill(job, SIGCONT);
    EXPECT_TRUE(session.wait_for([&] {
        return session.snapshot() == before && session.cursor_shape() == VTERM_PROP_CURSORSHAPE_UNDERLINE &&
               (session.current_modes().c_oflag & OPOST) == 0;
    })) << session.snapshot();

    ::close(answers);  // the end of the answers, in number entry
    const e2e::ProcessEnd end = session.wait_exit();
    EXPECT_TRUE(end.exited_with(1)) << e2e::describe(end) << ": Input past end of file";
    EXPECT_TRUE(modes_as_found(session));
}

TEST(JobControl, AStopTheKernelRefusesLeavesTheProgramRunning) {
    PtySession session;
    session.start(kBinary);
    ASSERT_TRUE(kWaitingPoints[0].reach(session));
    ASSERT_TRUE(session.settle());
    const std::string before = session.snapshot();
    // Only a redraw mends the screen: it comes once the refused stop is over.
    session.emulate("\x1b[H\x1b[2J");
    session.send_signal(SIGTSTP);
    EXPECT_TRUE(session.wait_for([&] { return input_is_raw(session) && session.snapshot() == before; }))
        << session.snapshot();
    EXPECT_NE(e2e::process_state(session.pid()), 'T');
    session.send("12");
    EXPECT_TRUE(session.wait_for_text(e2e::kFormTop, e2e::kFigureColumn, "12")) << "keys are still taken";
    session.send_signal(SIGTERM);
    EXPECT_TRUE(session.wait_exit().killed_by(SIGTERM));
    EXPECT_TRUE(modes_as_found(session));
}

// What the stop's hand-back writes last: attributes reset, the cursor shown
// in the terminal's own shape.
constexpr std::string_view kClosingBytes = "\x1b[0m\x1b[?25h\x1b[0 q";

bool ends_with(const std::string& text, std::string_view tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Continued in the background (a shell's "bg", or kill -CONT), the program
// stops again at once without writing a byte, as a full-screen program does:
// the shell shows it stopped, and its "fg" continues it in front, where it
// takes the terminal and draws its screen again.
TEST(JobControl, ContinuedInTheBackgroundItStopsAgainUntilTheForeground) {
    PtySession session;
    const pid_t job = start_job(session);
    ASSERT_NE(job, 0);
    ASSERT_TRUE(session.wait_for_text(e2e::kFormTop, 1, std::string(e2e::kFormLabels[0]) + "? "));
    session.send("12");
    ASSERT_TRUE(session.wait_for_text(e2e::kFormTop, e2e::kFigureColumn, "12"));
    ASSERT_TRUE(session.settle(job));
    const std::string before = session.snapshot();

    const std::size_t stopMark = session.bytes_received();
    ::kill(job, SIGTSTP);
    // Everything the stop wrote has been read: its closing bytes come last.
    ASSERT_TRUE(session.wait_for([&] {
        return stopped(job) && modes_as_found(session) && session.bytes_since(stopMark) > 0 &&
               ends_with(session.output(), kClosingBytes);
    })) << "no hand-back";
    ::kill(session.pid(), SIGUSR1);
    ASSERT_TRUE(session.wait_for([&] { return session.foreground_group() == session.pid(); }))
        << "the shell did not take the foreground";

    // "bg", twice: the terminal belongs to the shell now.
    session.emulate("\x1b[H\x1b[2J");
    for (const char* round : {"the first SIGCONT", "a second SIGCONT"}) {
        const std::optional<unsigned long> switches = e2e::context_switches(job);
        ASSERT_TRUE(switches.has_value());
        const std::size_t mark = session.bytes_received();
        ::kill(job, SIGCONT);
        // A SIGCONT ends the stop at once, so "stopped" from here on means
        // stopped again, once it has run.
        EXPECT_TRUE(session.wait_for([&] { return stopped(job) && e2e::context_switches(job) != switches; }))
            << round << ": running in the background, state " << e2e::process_state(job);
        session.drain();
        EXPECT_EQ(session.bytes_since(mark), 0u) << round << ": wrote over the shell's terminal from the background";
        EXPECT_TRUE(modes_as_found(session))
            << round << ": took the terminal from the background: "
            << e2e::mode_difference(session.modes_at_start(), session.current_modes());
    }

    // "fg": the foreground and a SIGCONT.
    ::kill(session.pid(), SIGUSR2);
    EXPECT_TRUE(session.wait_for([&] { return input_is_raw(session) && session.snapshot() == before; }))
        << "the screen in the foreground again\n" << session.snapshot();
    session.send("3\r");
    EXPECT_TRUE(session.wait_for_text(e2e::kFormTop + 1, 1, std::string(e2e::kFormLabels[1]) + "? "))
        << "the form goes on: " << session.row_text(e2e::kFormTop + 1);
    EXPECT_EQ(session.row_text(e2e::kFormTop), e2e::padded_row(std::string(e2e::kFormLabels[0]) + "? 123"));

    ::kill(job, SIGTERM);
    EXPECT_TRUE(session.wait_exit().exited_with(128 + SIGTERM));
    EXPECT_TRUE(modes_as_found(session));
}

// Our modes, not a shell's line editor's (which keeps ISIG and OPOST).
bool ours(const termios& modes) {
    return (modes.c_lflag & (ICANON | ECHO | ISIG)) == 0 && (modes.c_oflag & OPOST) == 0;
}

// bash's own job control, as a user drives it: the job stopped from outside
// (the whole process group, as Ctrl-Z would), "bg", then "fg": the keys typed
// after "fg" go into the form, on a raw terminal, over a redrawn screen.
TEST(JobControl, ThroughBashStopBgAndFgGiveTheFormBack) {
    PtySession session;
    e2e::StartOptions options;
    options.environment = {{"PS1", "$ "}, {"HISTFILE", "/dev/null"}};
    session.start_command({"/bin/bash", "--norc", "--noprofile", "-i"}, options);
    const auto shell_says = [&](std::string_view text) {
        return session.wait_for([&] { return e2e::screen_text(session).find(text) != std::string::npos; });
    };
    ASSERT_TRUE(shell_says("$ ")) << "no prompt:\n" << e2e::screen_text(session);
    session.send(kBinary + "\r");
    ASSERT_TRUE(session.wait_for_text(e2e::kFormTop, 1, std::string(e2e::kFormLabels[0]) + "? "))
        << e2e::screen_text(session);
    const std::vector<pid_t> children = e2e::children_of(session.pid());
    ASSERT_EQ(children.size(), 1u);
    const pid_t job = children.front();
    session.send("12");
    ASSERT_TRUE(session.wait_for_text(e2e::kFormTop, e2e::kFigureColumn, "12"));
    ASSERT_TRUE(session.settle(job));
    const std::string before = session.snapshot();

    ::kill(-job, SIGTSTP);
    ASSERT_TRUE(shell_says("Stopped")) << e2e::screen_text(session);
    ASSERT_TRUE(stopped(job));

    const std::optional<unsigned long> switches = e2e::context_switches(job);
    session.send("bg\r");
    EXPECT_TRUE(session.wait_for([&] { return stopped(job) && e2e::context_switches(job) != switches; }))
        << "running in the background, state " << e2e::process_state(job) << "\n" << e2e::screen_text(session);
    // The first stop was SIGTSTP ("Stopped"); this one is the terminal's.
    // bash learns of it from SIGCHLD in its own time, and an "fg" of a job
    // it still takes for running sends no SIGCONT: ask until it knows.
    bool toldStopped = false;
    for (int ask = 0; ask < 20 && !toldStopped; ++ask) {
        session.send("jobs -l\r");
        toldStopped = session.wait_for(
            [&] { return e2e::screen_text(session).find("Stopped (tty output)") != std::string::npos; },
            milliseconds(500));
    }
    EXPECT_TRUE(toldStopped) << e2e::screen_text(session);

    session.send("fg\r");
    EXPECT_TRUE(session.wait_for([&] { return ours(session.current_modes()) && session.snapshot() == before; }))
        << "the screen in the foreground again\n" << e2e::screen_text(session);
    session.send("3\r");
    EXPECT_TRUE(session.wait_for_text(e2e::kFormTop + 1, 1, std::string(e2e::kFormLabels[1]) + "? "))
        << "the form goes on:\n" << e2e::screen_text(session);
    EXPECT_EQ(session.row_text(e2e::kFormTop), e2e::padded_row(std::string(e2e::kFormLabels[0]) + "? 123"));

    ::kill(job, SIGTERM);
    ASSERT_TRUE(session.wait_for([&] { return e2e::process_state(job) == 0; })) << "the job did not end";
    session.send("exit\r");
    EXPECT_NE(session.wait_exit().kind, e2e::ProcessEnd::Kind::StillRunning) << "the shell did not end";
}

// Standard output closed, or one that refuses every byte: the run ends at
// once with one line on standard error and status 1, instead of taking keys
// blind.
TEST(Streams, AnUnusableStandardOutputEndsTheRunAtOnce) {
    struct Row {
        const char* note;
        bool closeStdout;
        const char* stdoutFile;
    };
    const Row rows[] = {{"standard output closed", true, nullptr}, {"standard output on /dev/full", false, "/dev/full"}};
    for (const Row& row : rows) {
        const std::string errors =
            ::testing::TempDir() + "marquentis-e2e-stderr-" + std::to_string(::getpid()) + ".txt";
        e2e::StartOptions options;
        options.closeStdout = row.closeStdout;
        if (row.stdoutFile) options.stdoutFile = row.stdoutFile;
        options.stderrFile = errors;
        PtySession session;
        session.start(kBinary, options);
        const e2e::ProcessEnd end = session.wait_exit();
        EXPECT_TRUE(end.exited_with(1)) << row.note << ": " << e2e::describe(end);
        std::ifstream in(errors);
        std::stringstream text;
        text << in.rdbuf();
        std::remove(errors.c_str());
        const std::string message = text.str();
        EXPECT_EQ(message.rfind("marquentis: standard output: ", 0), 0u) << row.note << ": " << message;
        EXPECT_EQ(message.find('\n'), message.size() - 1) << row.note << ": one line: " << message;
        EXPECT_TRUE(modes_as_found(session)) << row.note;
    }
}

// The terminal goes away (its window is closed) at each waiting point. The
// kernel tells the program with SIGHUP, which ends it at once; started with
// SIGHUP ignored (nohup), it notices when it next reads a key and ends
// without waiting for one: 129, or the RunError's own status when the
// terminal went during the key prompt that followed it.
TEST(HangUp, TheTerminalGoingAwayEndsTheRunAtEveryWaitingPoint) {
    const int statusAfterNohup[] = {kHangUpStatus, kHangUpStatus, 1};
    for (std::size_t i = 0; i < std::size(kWaitingPoints); ++i) {
        const WaitingPoint& point = kWaitingPoints[i];
        for (const bool nohup : {false, true}) {
            const std::string note = std::string(point.note) + (nohup ? ", SIGHUP ignored" : "");
            e2e::StartOptions options;
            options.ignoreHangUp = nohup;
            PtySession session;
            session.start(kBinary, options);
            ASSERT_TRUE(point.reach(session)) << note;
            ASSERT_TRUE(session.settle()) << note;
            const e2e::ProcessEnd end = session.hang_up();
            if (nohup)
                EXPECT_TRUE(end.exited_with(statusAfterNohup[i])) << note << ": " << e2e::describe(end);
            else
                EXPECT_TRUE(end.killed_by(SIGHUP)) << note << ": " << e2e::describe(end);
        }
    }
}

}  // namespace
