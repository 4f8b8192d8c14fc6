// Standard output that has no room: a pipe whose reader does not read. The
// real binary with a pipe of its own for standard output, its input from a
// file, so that the only thing it can wait for is room to write.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/pty_session.hpp"
#include "tests/e2e/test_printer.hpp"
#include "tests/worked_example.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const std::string kBinary = MARQUENTIS_BINARY;

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer's runtime can hold a signal back while the program sits
// in poll(); a second one gets through (see e2e::end_by_signal).
constexpr bool kSignalsMayBeHeldBack = true;
#else
constexpr bool kSignalsMayBeHeldBack = false;
#endif

std::string temp_path(const std::string& name) {
    return ::testing::TempDir() + "marquentis-e2e-" + name + "-" + std::to_string(::getpid());
}

std::string read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

struct Launch {
    std::vector<std::string> args;
    std::string stdinPath = "/dev/null";
    // The output pipe's write side non-blocking, as some parents leave it
    // (the flag belongs to the pipe's open file, shared with the program).
    bool nonBlockingOutput = false;
    // The output pipe as small as the system allows: it fills at once.
    bool smallPipe = false;
    // Started with SIGINT ignored, as a shell without job control starts a
    // background job.
    bool interruptIgnored = false;
};

// The program with standard output on a pipe that this side reads only
// when told to, and standard error in a file.
class OutputRun {
public:
    explicit OutputRun(const Launch& launch) : errPath_(temp_path("output-waits-err")) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        if (launch.smallPipe) ::fcntl(out[1], F_SETPIPE_SZ, 4096);
        if (launch.nonBlockingOutput) ::fcntl(out[1], F_SETFL, O_NONBLOCK);
        pid_ = ::fork();
        if (pid_ == 0) {
            const int in = ::open(launch.stdinPath.c_str(), O_RDONLY);
            const int err = ::open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (in < 0 || err < 0) ::_exit(127);
            ::dup2(in, 0);
            ::dup2(out[1], 1);
            ::dup2(err, 2);
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(kBinary.c_str()));
            for (const std::string& a : launch.args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::setenv("MARQUENTIS_PRINTER", "/nonexistent/lp0", 1);
            if (launch.interruptIgnored) ::signal(SIGINT, SIG_IGN);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        out_ = out[0];
    }
    ~OutputRun() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
        std::remove(errPath_.c_str());
    }
    OutputRun(const OutputRun&) = delete;
    OutputRun& operator=(const OutputRun&) = delete;

    pid_t pid() const { return pid_; }
    void signal(int sig) const { ::kill(pid_, sig); }
    std::string err() const { return read_file(errPath_); }

    // The program has written and is asleep in a write or a wait: with its
    // input a file, it can only be waiting for room in the pipe.
    bool blocked_on_output() const {
        int queued = 0;
        if (::ioctl(out_, FIONREAD, &queued) != 0 || queued == 0) return false;
        if (e2e::process_state(pid_) != 'S') return false;
        const std::optional<long> call = e2e::blocked_syscall(pid_);
        return call && (*call == SYS_write || *call == SYS_poll || *call == SYS_ppoll) &&
               e2e::process_state(pid_) == 'S';
    }

    // Polls `done` until it holds or `patience` has passed.
    static bool wait_for(const std::function<bool()>& done, milliseconds patience = e2e::kPatience) {
        const auto deadline = Clock::now() + patience;
        while (!done()) {
            if (Clock::now() > deadline) return false;
            ::poll(nullptr, 0, 5);
        }
        return true;
    }

    // How the program ended, if it did within `patience` (the output is not read).
    e2e::ProcessEnd wait_end(milliseconds patience) {
        e2e::ProcessEnd end;
        int status = 0;
        if (!wait_for([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, patience)) return end;
        reaped_ = true;
        if (WIFEXITED(status)) end = {e2e::ProcessEnd::Kind::Exited, WEXITSTATUS(status)};
        if (WIFSIGNALED(status)) end = {e2e::ProcessEnd::Kind::Signalled, WTERMSIG(status)};
        return end;
    }

    // Reads standard output to its end, then reaps the program.
    e2e::ProcessEnd read_to_end(std::string& out, milliseconds patience = e2e::kPatience) {
        const auto deadline = Clock::now() + patience;
        char buffer[65536];
        while (Clock::now() < deadline) {
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            const ssize_t n = ::read(out_, buffer, sizeof buffer);
            if (n <= 0) break;
            out.append(buffer, static_cast<std::size_t>(n));
        }
        return wait_end(std::chrono::duration_cast<milliseconds>(deadline - Clock::now()) + milliseconds(1000));
    }

    // Reads what standard output has until `bytes` have come.
    bool read_some(std::string& out, std::size_t bytes) {
        return wait_for([&] {
            char buffer[65536];
            const ssize_t n = ::read(out_, buffer, sizeof buffer);
            if (n > 0) out.append(buffer, static_cast<std::size_t>(n));
            return out.size() >= bytes;
        });
    }

    // Readable when the program has ended (a pidfd), -1 where the system has none.
    int end_fd() const { return static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)); }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string errPath_;
    bool reaped_ = false;
};

std::string plans_file(const std::string& name, int count) {
    const std::string path = temp_path(name);
    std::ofstream file(path, std::ios::binary);
    for (int i = 0; i < count; ++i) file << "10,5,5,0,100,1,1\n";
    return path;
}

std::string answers_file(const std::string& name, int count) {
    const std::string path = temp_path(name);
    std::ofstream file(path, std::ios::binary);
    for (int i = 0; i < count; ++i) file << "10\n5\n5\n0\n100\n1\n1\nN";
    file << "E";
    return path;
}

const std::vector<std::string> kLongSweep = {"--sweep=interest=0:100:0.001", "8,3,3,0,40000,25,20"};

// Every mode that writes to a redirected standard output, with a pipe that
// is full and never read: an interrupt ends the run at once, as a break.
TEST(OutputWaits, AnInterruptEndsARunWhoseOutputHasNoRoomInEveryMode) {
    const std::string plans = plans_file("blocked-plans", 20000);
    const std::string answers = answers_file("blocked-answers", 2000);
    struct Row {
        const char* note;
        std::vector<std::string> args;
        std::string stdinPath;
        bool nonBlocking;
    };
    const std::vector<Row> rows = {
        {"the transcript of redirected answers", {}, answers, false},
        {"--csv", {"--csv"}, plans, false},
        {"--csv, standard output non-blocking", {"--csv"}, plans, true},
        {"--schedule", {"--schedule=8,3,3,0,40000,2500,2000"}, "/dev/null", false},
        {"--schedule --csv", {"--schedule=8,3,3,0,40000,2500,2000", "--csv"}, "/dev/null", false},
        {"--sweep", kLongSweep, "/dev/null", false},
        {"--sweep, standard output non-blocking", kLongSweep, "/dev/null", true},
    };
    for (const Row& row : rows) {
        Launch launch;
        launch.args = row.args;
        launch.stdinPath = row.stdinPath;
        launch.nonBlockingOutput = row.nonBlocking;
        launch.smallPipe = true;
        OutputRun run(launch);
        ASSERT_TRUE(OutputRun::wait_for([&] { return run.blocked_on_output(); })) << row.note;
        run.signal(SIGINT);
        e2e::ProcessEnd end = run.wait_end(milliseconds(kSignalsMayBeHeldBack ? 2000 : 1000));
        if (kSignalsMayBeHeldBack && end.kind == e2e::ProcessEnd::Kind::StillRunning) {
            run.signal(SIGINT);
            end = run.wait_end(milliseconds(2000));
        }
        EXPECT_TRUE(end.exited_with(130)) << row.note << ": " << e2e::describe(end) << " within a second of SIGINT";
        EXPECT_EQ(run.err(), "") << row.note;
    }
    std::remove(plans.c_str());
    std::remove(answers.c_str());
}

// A FIFO for a typed session's transcript, and its reader, which reads only
// when the test says so.
struct TranscriptFifo {
    explicit TranscriptFifo(const std::string& name) : path(temp_path(name)) {
        std::remove(path.c_str());
        if (::mkfifo(path.c_str(), 0600) == 0) reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    ~TranscriptFifo() {
        if (reader >= 0) ::close(reader);
        std::remove(path.c_str());
    }
    // The program on the terminal, its standard output the FIFO.
    void start(e2e::PtySession& session) const {
        e2e::StartOptions options;
        options.stdoutFile = path;
        session.start(kBinary, options);
    }
    std::string path;
    int reader = -1;
};

// Asleep in a wait for room on standard output: a poll with no deadline that
// watches more than one descriptor (the output, the signal pipe, the
// terminal's input).
bool waiting_for_room(pid_t pid) {
    const std::optional<e2e::PollCall> poll = e2e::blocked_poll(pid);
    return e2e::process_state(pid) == 'S' && poll && !poll->bounded && poll->descriptors >= 2;
}

// A session typed on the terminal with its transcript going to a pipe that
// nobody reads: once the transcript has no room, Ctrl-Break (SIGINT) ends the
// run as a break, though at the results prompt it would do nothing.
TEST(OutputWaits, AnInterruptEndsATypedSessionWhoseTranscriptHasNoRoom) {
    // Held open and never read; the program opens it for writing.
    const TranscriptFifo fifo("transcript-fifo");
    ASSERT_GE(fifo.reader, 0);
    const int reader = fifo.reader;
    e2e::PtySession session;
    fifo.start(session);
    // Far more transcript than the pipe holds (some 700 bytes a plan),
    // ending at the results prompt, where Ctrl-Break alone does nothing.
    std::string keys;
    for (int i = 0; i < 150; ++i) keys += std::string(i ? "N" : "") + "10\r5\r5\r0\r100\r1\r1\r";
    session.send(keys);
    const int capacity = ::fcntl(reader, F_GETPIPE_SZ);
    const pid_t pid = session.pid();
    // Asleep with the pipe mostly full and keys still to come: the
    // transcript is waiting for room (half full at least, whatever pieces
    // the writes left in the pipe's pages).
    ASSERT_TRUE(OutputRun::wait_for([&] {
        int queued = 0;
        return ::ioctl(reader, FIONREAD, &queued) == 0 && queued >= capacity / 2 && waiting_for_room(pid);
    }));
    session.send_signal(SIGINT);
    const e2e::ProcessEnd end = session.wait_exit(milliseconds(kSignalsMayBeHeldBack ? 5000 : 1000));
    EXPECT_TRUE(end.exited_with(130)) << e2e::describe(end) << " within a second of SIGINT";
    EXPECT_EQ(e2e::mode_difference(session.modes_at_start(), session.current_modes()), "");
}

// The same session, its transcript stalled at the second figure: the keys
// typed meanwhile are read as they come, with their times, so that Esc and
// a "p" typed 0.3 s after it stay two keys (Esc empties the line, "p5" is
// refused) instead of becoming one Alt-P read after the stall.
TEST(OutputWaits, KeysTypedWhileATypedSessionsTranscriptHasNoRoomKeepTheirTiming) {
    const TranscriptFifo fifo("stalled-transcript-fifo");
    ASSERT_GE(fifo.reader, 0);
    const int reader = fifo.reader;
    std::string transcript;
    const auto read_transcript = [&] {
        char buffer[65536];
        for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;)
            transcript.append(buffer, static_cast<std::size_t>(n));
    };
    e2e::PtySession session;
    fifo.start(session);
    const pid_t pid = session.pid();
    const std::string firstLabel(e2e::kFormLabels[0]);
    ASSERT_TRUE(OutputRun::wait_for([&] {
        read_transcript();
        return transcript.find(firstLabel) != std::string::npos && e2e::waiting_in_poll(pid);
    })) << transcript;
    // The pipe full to its last byte: what the program writes next waits.
    const int writer = ::open(fifo.path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    const std::string block(4096, 'f');
    while (::write(writer, block.data(), block.size()) > 0) {
    }
    while (::write(writer, block.data(), 1) > 0) {
    }
    ::close(writer);
    const auto stalled = [pid] { return waiting_for_room(pid); };
    session.send("10\r");
    ASSERT_TRUE(OutputRun::wait_for(stalled)) << "the second label did not wait for room";
    ASSERT_TRUE(e2e::type_during_wait(session, "\x1b", stalled)) << "Esc was not read during the stall";
    session.pump_for(milliseconds(300));
    ASSERT_TRUE(e2e::type_during_wait(session, "p5\r", stalled)) << "p5 was not read during the stall";

    const std::string refused = std::string(e2e::kFormLabels[1]) + "? p5";
    const bool seen = OutputRun::wait_for([&] {
        read_transcript();
        return transcript.find("Redo from start") != std::string::npos;
    });
    session.send_signal(SIGTERM);
    session.wait_exit();
    EXPECT_TRUE(seen) << transcript.substr(transcript.find_first_not_of('f'));
    EXPECT_NE(transcript.find(refused), std::string::npos) << transcript.substr(transcript.find_first_not_of('f'));
}

// The terminal itself not read for a while, its open file non-blocking (as
// another process sharing it may leave it): the display's write waits for
// room, and meanwhile the keys typed are read as they come, with their
// times, so that Esc and a "p" typed 0.3 s after it stay two keys (a refused
// key, then the report) instead of one Alt-P read after the stall; a resize
// noted during the stall is drawn once the terminal takes bytes again.
TEST(OutputWaits, KeysTypedWhileTheTerminalTakesNoBytesKeepTheirTiming) {
    e2e::PrinterPty printer;
    ASSERT_FALSE(printer.slave_path().empty());
    e2e::PtySession session;
    e2e::StartOptions options;
    options.nonBlockingTerminal = true;
    session.start_command({kBinary, "--printer=" + printer.slave_path()}, options);
    ASSERT_TRUE(e2e::type_figures(session, e2e::kExampleFigures));
    ASSERT_TRUE(session.wait_for_text(e2e::kPromptRow, 1, e2e::kPrompt));
    ASSERT_TRUE(session.settle());
    const pid_t pid = session.pid();
    // Only the wait for room on a terminal that takes nothing has a
    // deadline here (its stall limit).
    const auto stalled = [pid] {
        const std::optional<e2e::PollCall> poll = e2e::blocked_poll(pid);
        return e2e::process_state(pid) == 'S' && poll && poll->bounded;
    };
    // From now on nothing is read: full redraws, one a resize, until the
    // terminal has no room.
    for (int i = 0, rows = 25; i < 2000 && !stalled(); ++i) {
        rows = rows == 25 ? 24 : 25;
        session.resize_unread(rows, 80);
        ::poll(nullptr, 0, 2);
    }
    ASSERT_TRUE(OutputRun::wait_for(stalled)) << "the terminal never ran out of room";
    const auto type_while_stalled = [&](std::string_view key) {
        const std::optional<std::uint64_t> before = e2e::bytes_read(pid);
        session.send(key);
        return before && OutputRun::wait_for([&] {
                   const std::optional<std::uint64_t> read = e2e::bytes_read(pid);
                   return read && *read > *before && stalled();
               });
    };
    ASSERT_TRUE(type_while_stalled("\x1b")) << "Esc was not read while the terminal took nothing";
    ::poll(nullptr, 0, 300);
    ASSERT_TRUE(type_while_stalled("p")) << "p was not read while the terminal took nothing";
    session.resize_unread(24, 80);
    ::poll(nullptr, 0, 50);
    ASSERT_TRUE(stalled());

    // Read again: the frames go out, then the keys are handled.
    EXPECT_TRUE(session.wait_for([&] {
        printer.collect();
        return printer.bytes.size() >= worked_example::kReport.size();
    })) << "no report: Esc and p became one key";
    EXPECT_TRUE(session.wait_for_text(e2e::kPromptRow - 1, 1, e2e::kPrompt))
        << "not drawn at 24 rows:\n" << e2e::screen_text(session);
    session.send("E");
    EXPECT_TRUE(session.wait_exit().exited_with(0));
    printer.collect();
    EXPECT_EQ(printer.bytes, worked_example::kReport) << "one report";
}

// A reader that pauses longer than any limit a write could have: with the
// pipe non-blocking, every byte still arrives, and the run succeeds.
TEST(OutputWaits, ANonBlockingOutputWithAReaderThatPausesLosesNothing) {
    // The same run read at once, for what the output must be.
    std::string expected;
    {
        OutputRun run(Launch{kLongSweep});
        const e2e::ProcessEnd end = run.read_to_end(expected);
        ASSERT_TRUE(end.exited_with(0)) << e2e::describe(end);
    }
    ASSERT_GT(expected.size(), 1000000u) << "far more than any pipe holds";

    Launch launch{kLongSweep};
    launch.nonBlockingOutput = true;
    OutputRun run(launch);
    std::string out;
    ASSERT_TRUE(run.read_some(out, 1));
    ASSERT_TRUE(OutputRun::wait_for([&] { return run.blocked_on_output(); }));
    // The reader pauses 21 s; the program must still be there at the end.
    const int ended = run.end_fd();
    pollfd p{ended, POLLIN, 0};
    const auto start = Clock::now();
    while (Clock::now() - start < milliseconds(21000)) {
        const auto left = milliseconds(21000) - std::chrono::duration_cast<milliseconds>(Clock::now() - start);
        if (::poll(&p, 1, static_cast<int>(std::max<long long>(1, left.count()))) > 0) break;
    }
    if (ended >= 0) ::close(ended);
    EXPECT_FALSE(p.revents & POLLIN) << "the program ended while its reader paused: " << run.err();
    const e2e::ProcessEnd end = run.read_to_end(out);
    EXPECT_TRUE(end.exited_with(0)) << e2e::describe(end) << "; " << run.err();
    EXPECT_EQ(run.err(), "");
    EXPECT_EQ(out.size(), expected.size());
    EXPECT_TRUE(out == expected) << "every line, in order";
}

// A SIGINT that the program was started to ignore stays ignored, also while
// standard output waits: the run goes on once the pipe is read.
TEST(OutputWaits, AnIgnoredInterruptStaysIgnored) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--csv"}, kLongSweep}) {
        const std::string plans = plans_file("ignored-plans", 20000);
        Launch launch{args, plans};
        launch.smallPipe = true;
        launch.interruptIgnored = true;
        OutputRun run(launch);
        ASSERT_TRUE(OutputRun::wait_for([&] { return run.blocked_on_output(); })) << args[0];
        run.signal(SIGINT);
        std::string out;
        const e2e::ProcessEnd end = run.read_to_end(out);
        std::remove(plans.c_str());
        EXPECT_TRUE(end.exited_with(0)) << args[0] << ": " << e2e::describe(end);
        const std::size_t lines = static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n'));
        EXPECT_EQ(lines, args[0] == "--csv" ? 20001u : 100002u) << args[0] << ": the header and every row";
    }
}

}  // namespace
