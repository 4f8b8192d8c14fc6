// A printer that keeps the report waiting, end to end: a pseudo-terminal
// printer whose output is stopped (tcflow TCOOFF), and a named pipe whose
// reader has stopped reading. While the program waits a resize is drawn,
// an interrupt from outside breaks a run whose keys come from a stream at
// once and changes nothing on a terminal, and a pipe that never takes its
// byte is a Device timeout after the printer's limit.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/pty_session.hpp"
#include "tests/e2e/scratch_dir.hpp"
#include "tests/e2e/test_printer.hpp"
#include "tests/worked_example.hpp"

namespace {

using e2e::kExampleFigures;
using e2e::kPrompt;
using e2e::kPromptRow;
using e2e::milliseconds;
using e2e::PrinterPty;
using e2e::PtySession;
using e2e::screen_text;
using Clock = std::chrono::steady_clock;

const std::string kBinary = MARQUENTIS_BINARY;
// The same program with a printer limit of its own (2 s, not 20 s).
const std::string kShortWaitBinary = MARQUENTIS_SHORTWAIT_BINARY;
constexpr milliseconds kShortLimit{MARQUENTIS_SHORT_STALL_LIMIT_MS};

const std::string kAnswersThenPrint = "10\n5\n5\n0\n100\n1\n1\nP";

milliseconds since(Clock::time_point start) {
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

::testing::AssertionResult reach_prompt(PtySession& session, const std::vector<std::string>& command,
                                        const e2e::StartOptions& options = {}) {
    session.start_command(command, options);
    if (!e2e::type_figures(session, kExampleFigures)) return ::testing::AssertionFailure() << "the form did not ask";
    if (!session.wait_for_text(kPromptRow, 1, kPrompt))
        return ::testing::AssertionFailure() << "no prompt:\n" << screen_text(session);
    return ::testing::AssertionSuccess();
}

// A named pipe with a reader that takes nothing, full to the brim: the
// program's first byte finds no room.
class FullPipe {
public:
    explicit FullPipe(std::string path) : path_(std::move(path)) {
        if (::mkfifo(path_.c_str(), 0600) != 0) return;
        reader_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        const int writer = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer < 0) return;
        const std::string block(4096, 'f');
        while (::write(writer, block.data(), block.size()) > 0) {
        }
        while (::write(writer, block.data(), 1) > 0) {
        }
        ::close(writer);
    }
    ~FullPipe() {
        if (reader_ >= 0) ::close(reader_);
        ::unlink(path_.c_str());
    }
    bool ready() const { return reader_ >= 0; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    int reader_ = -1;
};

TEST(StalledPrinter, OnATerminalAnInterruptDuringTheDevicesWaitChangesNothing) {
    PrinterPty printer;
    ASSERT_FALSE(printer.slave_path().empty());
    ASSERT_EQ(::tcflow(printer.slave(), TCOOFF), 0);
    PtySession session;
    ASSERT_TRUE(reach_prompt(session, {kBinary, "--printer=" + printer.slave_path()}));
    session.send("P");
    ASSERT_TRUE(session.wait_for([&] { return e2e::waiting_on_a_device(session.pid()); }))
        << "P does not wait for the stopped printer";
    session.send_signal(SIGINT);
    ASSERT_TRUE(session.pump_for(milliseconds(300)));
    EXPECT_TRUE(e2e::waiting_on_a_device(session.pid())) << "still waiting for the printer";
    printer.collect();
    EXPECT_EQ(printer.bytes, "") << "the stopped printer took nothing";

    ASSERT_EQ(::tcflow(printer.slave(), TCOON), 0);
    ASSERT_TRUE(session.wait_for([&] {
        printer.collect();
        return printer.bytes.size() >= worked_example::kReport.size();
    })) << "the report did not print once the printer took bytes again: " << printer.bytes.size() << " bytes";
    ASSERT_TRUE(session.settle());
    EXPECT_EQ(session.row_text(kPromptRow).substr(0, kPrompt.size()), kPrompt) << screen_text(session);
    session.send("P");
    ASSERT_TRUE(session.wait_for([&] {
        printer.collect();
        return printer.bytes.size() >= 2 * worked_example::kReport.size();
    })) << "the run goes on to a second report";
    session.send("E");
    const e2e::ProcessEnd end = session.wait_exit();
    EXPECT_TRUE(end.exited_with(0)) << e2e::describe(end);
    EXPECT_EQ(printer.bytes, worked_example::kReport + worked_example::kReport);
}

// Keys from a pipe or a file: the interrupt is the user's break, whatever
// the printer is doing, and ends the run at once.
TEST(StalledPrinter, WithKeysFromAStreamAnInterruptDuringTheWaitBreaksTheRunAtOnce) {
    e2e::ScratchDir dir;
    struct Row {
        const char* note;
        bool keysFromPipe;
        bool printerIsPipe;
    };
    const Row rows[] = {
        {"keys from a pipe, a stopped terminal printer", true, false},
        {"keys from a file, a stopped terminal printer", false, false},
        {"keys from a pipe, a named pipe nobody reads", true, true},
        {"keys from a file, a named pipe nobody reads", false, true},
    };
    for (const Row& row : rows) {
        PrinterPty printer;
        ASSERT_EQ(::tcflow(printer.slave(), TCOOFF), 0) << row.note;
        FullPipe pipe(dir.file("printer"));
        ASSERT_TRUE(pipe.ready()) << row.note;
        const std::string keys = dir.file("keys");
        e2e::StartOptions options;
        options.stdinFile = keys;
        int answers = -1;
        if (row.keysFromPipe) {
            ASSERT_EQ(::mkfifo(keys.c_str(), 0600), 0) << row.note;
            // Held open for reading and writing, so the program's open does
            // not wait and its input never ends.
            answers = ::open(keys.c_str(), O_RDWR | O_CLOEXEC);
            ASSERT_EQ(::write(answers, kAnswersThenPrint.data(), kAnswersThenPrint.size()),
                      static_cast<ssize_t>(kAnswersThenPrint.size()));
        } else {
            std::ofstream(keys, std::ios::binary) << kAnswersThenPrint;
        }
        const std::string dest = row.printerIsPipe ? "file:" + pipe.path() : printer.slave_path();
        PtySession session;
        session.start_command({kBinary, "--printer=" + dest}, options);
        ASSERT_TRUE(session.wait_for([&] { return e2e::waiting_on_a_device(session.pid()); }, milliseconds(10000)))
            << row.note << ": the printer does not keep it waiting:\n" << screen_text(session);
        const auto sent = Clock::now();
        session.send_signal(SIGINT);
        const e2e::ProcessEnd end = session.wait_exit();
        EXPECT_TRUE(end.exited_with(130)) << row.note << ": " << e2e::describe(end);
        EXPECT_LT(since(sent), milliseconds(1000)) << row.note << ": the break came at once";
        EXPECT_NE(screen_text(session).find("*Break*"), std::string::npos) << row.note << ":\n" << screen_text(session);
        if (answers >= 0) ::close(answers);
        ::unlink(keys.c_str());
    }
}

TEST(StalledPrinter, ANamedPipeNobodyReadsIsADeviceTimeoutAfterTheLimitAndAResizeIsDrawnMeanwhile) {
    e2e::ScratchDir dir;
    FullPipe pipe(dir.file("printer"));
    ASSERT_TRUE(pipe.ready());
    const std::string err = dir.file("err");
    e2e::StartOptions options;
    options.stderrFile = err;
    PtySession session;
    ASSERT_TRUE(reach_prompt(session, {kShortWaitBinary, "--printer=file:" + pipe.path()}, options));
    const auto pressed = Clock::now();
    session.send("P");
    ASSERT_TRUE(session.wait_for([&] { return e2e::waiting_on_a_device(session.pid()); }))
        << "P does not wait for the pipe";
    ASSERT_LT(since(pressed), kShortLimit / 2) << "the wait watches the terminal";
    EXPECT_EQ(e2e::report_row(session, "Device"), 0) << "still waiting, inside the limit";
    // Too small for the grid: the notice is drawn while the wait goes on.
    session.resize(10, 60);
    const std::string notice = "Terminal 60x10: needs 80 columns and 24 rows";
    EXPECT_TRUE(session.wait_for_text(5, 9, notice, milliseconds(1000)))
        << "no redraw while the pipe kept us waiting:\n" << screen_text(session);
    EXPECT_LT(since(pressed), kShortLimit) << "drawn before the limit passed";
    session.resize(25, 80);
    EXPECT_TRUE(session.wait_for_text(kPromptRow, 1, kPrompt, milliseconds(1000))) << screen_text(session);
    ASSERT_TRUE(session.wait_for([&] { return e2e::report_row(session, "Device timeout") > 0; })) << screen_text(session);
    const milliseconds waited = since(pressed);
    EXPECT_GE(waited, kShortLimit);
    EXPECT_LT(waited, kShortLimit + milliseconds(3000));
    e2e::expect_fatal_end(session, "Device timeout", "a pipe nobody reads");
    const std::string said = e2e::file_contents(err);
    EXPECT_TRUE(said.starts_with("marquentis: printer file:" + pipe.path() + "\n  took no byte for " +
                                 std::to_string(kShortLimit.count() / 1000) + " s"))
        << said;
}

}  // namespace
