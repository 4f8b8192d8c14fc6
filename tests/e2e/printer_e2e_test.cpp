// The printed report from the real program: its copy built for the tests
// prints to a path in the build tree, where each test puts a real character
// device (a pseudo-terminal that captures the bytes, /dev/full), a plain file
// or nothing, and presses P at the results prompt.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/e2e/pty_session.hpp"
#include "tests/e2e/test_printer.hpp"
#include "tests/worked_example.hpp"

namespace {

using e2e::expect_fatal_end;
using e2e::report_row;
using e2e::screen_text;
using e2e::kPrompt;
using e2e::kPromptRow;
using e2e::kKeyPrompt;
using e2e::kExampleFigures;
using e2e::milliseconds;
using e2e::PtySession;

const std::string kBinary = MARQUENTIS_BINARY;
using e2e::kPrinterPath;
using e2e::PrinterPath;
using e2e::PrinterPty;

// Types the first worked example into a program started on the terminal,
// up to the command prompt.
::testing::AssertionResult reach_prompt_of_started(PtySession& session) {
    if (!e2e::type_figures(session, kExampleFigures)) return ::testing::AssertionFailure() << "the form did not ask";
    if (!session.wait_for_text(kPromptRow, 1, kPrompt))
        return ::testing::AssertionFailure() << "no prompt: '" << session.row_text(kPromptRow) << "'";
    return ::testing::AssertionSuccess();
}

// Runs the first worked example up to the command prompt.
::testing::AssertionResult reach_prompt(PtySession& session) {
    session.start_command({kBinary, e2e::kPrinterOption});
    return reach_prompt_of_started(session);
}

// Presses P and waits until the printer has `total` bytes.
bool print_and_collect(PtySession& session, PrinterPty& printer, std::size_t total) {
    session.send("P");
    return session.wait_for([&] {
        printer.collect();
        return printer.bytes.size() >= total;
    });
}

// A pseudo-terminal standing in for the printer, and the program at its
// prompt after printing the first worked example's report once.
class PrintedOnce : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(printer.slave_path().empty());
        path.link_to(printer.slave_path());
        ASSERT_TRUE(reach_prompt(session));
        ASSERT_TRUE(print_and_collect(session, printer, worked_example::kReport.size())) << "got: " << printer.bytes;
    }

    PrinterPath path;
    PrinterPty printer;
    PtySession session;
};

TEST_F(PrintedOnce, TwoReportsReachAPseudoTerminalByteForByteAndTheEndSendsNothing) {
    EXPECT_EQ(printer.bytes, worked_example::kReport) << "a cooked terminal would have made CR LF into CR CR LF";
    EXPECT_EQ(session.row_text(kPromptRow), e2e::padded_row(kPrompt)) << "the report leaves the screen alone";

    ASSERT_TRUE(print_and_collect(session, printer, 2 * worked_example::kReport.size())) << "got: " << printer.bytes;
    EXPECT_EQ(printer.bytes, worked_example::kReport + worked_example::kReport) << "printed twice: two identical reports, back to back";

    session.send("E");
    const e2e::ProcessEnd end = session.wait_exit();
    EXPECT_TRUE(end.exited_with(0)) << e2e::describe(end);
    printer.collect();
    EXPECT_EQ(printer.bytes.size(), 2 * worked_example::kReport.size()) << "nothing more at the end of the run";
}

TEST(PrintedReport, DevicesThatRefuseEndTheRunWithTheirMessage) {
    struct Row {
        const char* note;
        const char* message;
        void (*place)(const PrinterPath&);
    };
    const std::vector<Row> rows = {
        {"/dev/full refuses the first byte", "Out of paper",
         [](const PrinterPath& path) { path.link_to("/dev/full"); }},
        {"a plain file is no printer", "Device unavailable", [](const PrinterPath& path) { path.make_plain_file(); }},
        {"nothing at the path", "Device unavailable", [](const PrinterPath&) {}},
    };
    for (const Row& row : rows) {
        PrinterPath path;
        row.place(path);
        PtySession session;
        ASSERT_TRUE(reach_prompt(session)) << row.note;
        session.send("P");
        expect_fatal_end(session, row.message, row.note);
        if (std::filesystem::is_regular_file(kPrinterPath)) {
            EXPECT_EQ(std::filesystem::file_size(kPrinterPath), 0u) << row.note << ": nothing written to the file";
        }
    }
    EXPECT_FALSE(std::filesystem::exists(kPrinterPath)) << "nothing created where nothing was";
}

// The printer stops taking bytes (flow control), the program waits for it,
// and then the printer goes away altogether while the second report waits
// for its first byte.
TEST_F(PrintedOnce, APrinterThatGoesAwayWhileBusyIsADeviceFaultAfterWhatWasPrinted) {

    // Output flow control on the device, then the stop character from the
    // printer's side: the device takes no more bytes.
    termios modes{};
    ASSERT_EQ(::tcgetattr(printer.slave(), &modes), 0);
    modes.c_iflag |= IXON;
    ASSERT_EQ(::tcsetattr(printer.slave(), TCSANOW, &modes), 0);
    printer.send_to_device(static_cast<char>(modes.c_cc[VSTOP]));
    ::fcntl(printer.slave(), F_SETFL, ::fcntl(printer.slave(), F_GETFL) | O_NONBLOCK);
    const char probe = '~';
    const bool stopped = session.wait_for([&] { return ::write(printer.slave(), &probe, 1) < 0 && errno == EAGAIN; });
    ASSERT_TRUE(stopped) << "the device never stopped";
    printer.collect();
    const std::string printed = worked_example::kReport;
    // Probes written before the stop took effect came after the first report.
    ASSERT_EQ(printer.bytes.substr(0, printed.size()), printed);
    const std::size_t before = printer.bytes.size();

    const std::uint64_t read = e2e::bytes_read(session.pid()).value_or(0);
    session.send("P");
    // The key taken, the program waits in poll() for the device.
    ASSERT_TRUE(session.wait_for([&] {
        return e2e::bytes_read(session.pid()).value_or(0) > read && e2e::waiting_on_a_device(session.pid());
    })) << "the program ended while the printer was only busy";
    printer.collect();
    EXPECT_EQ(printer.bytes.size(), before) << "a stopped device takes nothing";

    // While the printer holds the program, a resize is still drawn.
    const std::string screen = session.snapshot();
    session.emulate("\x1b[H\x1b[2J");
    session.send_signal(SIGWINCH);
    EXPECT_TRUE(session.wait_for([&] { return session.snapshot() == screen; }))
        << "no redraw while the printer was busy:\n" << screen_text(session);

    printer.close_master();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(session.wait_for([&] { return report_row(session, "Device fault") > 0; }))
        << "no \"Device fault\" report:\n" << screen_text(session);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5))
        << "the failure is seen while waiting, not after the whole stall limit";
    expect_fatal_end(session, "Device fault", "the printer's terminal hung up");
}

// A terminal used as the printer is someone's terminal (MARQUENTIS_PRINTER=
// /dev/tty, a serial line): however the run ends after a report was printed
// on it, it has the modes it had before, whether the keys and the screen are
// on the program's own terminal or redirected.
TEST(PrinterTerminal, EveryEndingGivesItTheModesItHadBefore) {
    enum class Ending { EndKey, RunError, Break, HangUp, Terminated, Fault };
    struct Row {
        const char* note;
        bool keysOnTerminal;
        bool screenOnTerminal;
        Ending ending;
    };
    const Row rows[] = {
        {"the terminal's keys and screen, E", true, true, Ending::EndKey},
        {"the terminal's keys and screen, a RunError", true, true, Ending::RunError},
        {"the terminal's keys and screen, a break", true, true, Ending::Break},
        {"the terminal's keys and screen, the terminal hangs up", true, true, Ending::HangUp},
        {"the terminal's keys and screen, SIGTERM", true, true, Ending::Terminated},
        {"the terminal's keys and screen, SIGSEGV", true, true, Ending::Fault},
        {"answers from a pipe, the screen to a file, E", false, false, Ending::EndKey},
        {"answers from a pipe, the screen to a file, a RunError", false, false, Ending::RunError},
        {"answers from a pipe, the screen to a file, a break", false, false, Ending::Break},
        {"answers from a pipe, the screen to a file, SIGTERM", false, false, Ending::Terminated},
        {"answers from a pipe, the screen on the terminal, E", false, true, Ending::EndKey},
        {"the terminal's keys, the screen to a file, E", true, false, Ending::EndKey},
    };
    const std::vector<std::string> noYearsToSave = {"10", "5", "5", "0", "100", "0", "1"};
    for (const Row& row : rows) {
        PrinterPath path;
        PrinterPty printer;
        ASSERT_FALSE(printer.slave_path().empty()) << row.note;
        path.link_to(printer.slave_path());
        termios before{};
        ASSERT_EQ(::tcgetattr(printer.slave(), &before), 0) << row.note;

        const std::string base = ::testing::TempDir() + "marquentis-e2e-printer-tty-" + std::to_string(::getpid());
        const std::string fifo = base + ".answers";
        const std::string transcript = base + ".txt";
        e2e::StartOptions options;
        if (!row.keysOnTerminal) {
            ::unlink(fifo.c_str());
            ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << row.note;
            options.stdinFile = fifo;
        }
        if (!row.screenOnTerminal) options.stdoutFile = transcript;
        PtySession session;
        session.start_command({kBinary, e2e::kPrinterOption}, options);
        int answers = -1;
        if (!row.keysOnTerminal) {
            // Opening the pipe's end meets the program opening the other.
            answers = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
            ::unlink(fifo.c_str());
            ASSERT_GE(answers, 0) << row.note;
        }
        const auto type = [&](const std::string& keys) {
            if (row.keysOnTerminal)
                session.send(keys);
            else
                ASSERT_EQ(::write(answers, keys.data(), keys.size()), static_cast<ssize_t>(keys.size())) << row.note;
        };
        const std::string lineEnd = row.keysOnTerminal ? "\r" : "\n";
        const auto figures = [&](const std::vector<std::string>& typed) {
            std::string keys;
            for (const std::string& figure : typed) keys += figure + lineEnd;
            return keys;
        };
        const bool dialogueOnTerminal = row.keysOnTerminal && row.screenOnTerminal;
        if (dialogueOnTerminal) {
            ASSERT_TRUE(reach_prompt_of_started(session)) << row.note;
        } else {
            // Keys typed before the program has taken the keyboard would be
            // cooked by the line discipline.
            if (row.keysOnTerminal) {
                ASSERT_TRUE(session.wait_for([&] { return (session.current_modes().c_lflag & ICANON) == 0; }))
                    << row.note;
            }
            type(figures(kExampleFigures));
        }
        type("P");
        ASSERT_TRUE(session.wait_for([&] {
            printer.collect();
            return printer.bytes.size() >= worked_example::kReport.size();
        })) << row.note << ": got " << printer.bytes;
        EXPECT_EQ(printer.bytes, worked_example::kReport) << row.note;

        e2e::ProcessEnd end;
        switch (row.ending) {
        case Ending::EndKey:
            type("E");
            end = session.wait_exit();
            EXPECT_TRUE(end.exited_with(0)) << row.note << ": " << e2e::describe(end);
            break;
        case Ending::RunError:
            type("N");
            if (dialogueOnTerminal) {
                ASSERT_TRUE(e2e::type_figures(session, noYearsToSave)) << row.note;
                expect_fatal_end(session, "Division by zero", row.note);
            } else {
                type(figures(noYearsToSave));
                end = session.wait_exit();
                EXPECT_TRUE(end.exited_with(1)) << row.note << ": " << e2e::describe(end);
            }
            break;
        case Ending::Break:
            type("N");
            if (dialogueOnTerminal) {
                ASSERT_TRUE(session.wait_for_text(e2e::kFormTop, 1, std::string(e2e::kFormLabels[0]) + "? "))
                    << row.note;
                session.send("\x03");
                ASSERT_TRUE(session.wait_for_text(e2e::kFormTop + 1, 1, kKeyPrompt)) << row.note;
                ASSERT_TRUE(session.settle()) << row.note;
                session.send("k");
            } else {
                type("\x03");
            }
            end = session.wait_exit();
            EXPECT_TRUE(end.exited_with(130)) << row.note << ": " << e2e::describe(end);
            break;
        case Ending::HangUp:
            end = session.hang_up();
            EXPECT_TRUE(end.killed_by(SIGHUP)) << row.note << ": " << e2e::describe(end);
            break;
        case Ending::Terminated:
            end = e2e::end_by_signal(session, SIGTERM);
            EXPECT_TRUE(end.killed_by(SIGTERM)) << row.note << ": " << e2e::describe(end);
            break;
        case Ending::Fault:
            end = e2e::end_by_signal(session, SIGSEGV);
            EXPECT_TRUE(end.killed_by(SIGSEGV)) << row.note << ": " << e2e::describe(end);
            break;
        }
        if (answers >= 0) ::close(answers);
        std::remove(transcript.c_str());

        termios after{};
        ASSERT_EQ(::tcgetattr(printer.slave(), &after), 0) << row.note;
        EXPECT_EQ(e2e::mode_difference(before, after), "") << row.note;
        if (row.ending != Ending::HangUp && (row.keysOnTerminal || row.screenOnTerminal)) {
            EXPECT_EQ(e2e::mode_difference(session.modes_at_start(), session.current_modes()), "") << row.note;
        }
    }
}

}  // namespace
