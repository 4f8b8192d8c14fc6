// The planner in scripts: answers piped in, the transcript piped out, and
// --csv; the real binary with pipes for its streams (and a pseudo-terminal
// where one side is the terminal).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <optional>
#include <string>
#include <vector>

#include "console/run/picture.hpp"
#include "tests/e2e/pty_session.hpp"

namespace {

using e2e::kPrompt;
using e2e::kFormLabels;
using e2e::padded_row;
using e2e::PtySession;
using Clock = std::chrono::steady_clock;

// Runs the real binary with pipes, or with files and a pseudo-terminal, and checks transcripts,
// tables, exit statuses and error texts. PipedRun owns one child process: send() and close_input()
// just note what is to be done, and the bytes move while wait_for() pumps the streams, so a test
// must wait for something before it can see output. run_piped() wraps this for a fixed input and
// returns a Result. The transcript tests build their expected lines with plan_lines(), whose fixed
// 16 lines for a plan are also what the comparison with --csv steps by.
const std::string kBinary = MARQUENTIS_BINARY;

// The program with pipes for its three streams. Every wait has a deadline;
// a program still running when the run goes away is killed.
class PipedRun {
public:
    // The close-on-exec flag on all six pipe ends makes the child lose its spare copies at execv,
    // while the copies dup2 makes on 0, 1 and 2 stay open. Without it the child would hold the
    // write end of its own input and never see that input end.
    explicit PipedRun(const std::vector<std::string>& args) {
        int in[2], out[2], err[2];
        // On this return pid_ is still -1, which tells the destructor that there is no child to
        // kill.
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            // The pointers lead into args and kBinary, which both outlive the execv call. The null
            // pointer at the end is how execv finds the end of the list.
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(kBinary.c_str()));
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            // A printer that is not there, whatever this machine has.
            ::setenv("MARQUENTIS_PRINTER", "/nonexistent/lp0", 1);
            // Started with SIGPIPE ignored, as some parents leave it: what
            // the program does at a closed pipe is its own choice.
            ::signal(SIGPIPE, SIG_IGN);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        pidFd_ = e2e::child_pidfd(pid_);
        // Input written after the program has gone must come back as EPIPE
        // here, not end the test.
        ::signal(SIGPIPE, SIG_IGN);
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        // The parent has closed the child's ends by now, so reads from out_ and err_ report the
        // end of file once the program no longer holds them. A copy left open here would keep
        // wait_exit() waiting until its deadline.
        in_ = in[1];
        out_ = out[0];
        err_ = err[0];
        ::fcntl(in_, F_SETFL, O_NONBLOCK);
    }
    ~PipedRun() {
        // A child already reaped must not be signalled, since its process id may belong to another
        // process by then. One that outlived wait_exit() still has end_ false, and is killed and
        // reaped here.
        if (pid_ > 0 && !end_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        for (int fd : {in_, out_, err_, pidFd_})
            if (fd >= 0) ::close(fd);
    }
    // A copy would close the same descriptors and kill the same child a second time.
    PipedRun(const PipedRun&) = delete;
    PipedRun& operator=(const PipedRun&) = delete;

    void send(std::string_view bytes) { pendingIn_ += bytes; }
    void close_input() { closeIn_ = true; }
    // The reader of standard output goes away ("| head" has seen enough).
    void close_output() {
        if (out_ >= 0) ::close(out_);
        out_ = -1;
    }
    void signal(int sig) { ::kill(pid_, sig); }
    pid_t pid() const { return pid_; }

    // Pumps the streams until `done` holds or the deadline passes.
    bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds patience = e2e::kPatience) {
        // The condition is tested before the clock, so one that already holds succeeds even with
        // no patience left. When pump() has nothing left to read, the condition gets one last
        // test, as the final bytes may have fulfilled it.
        const auto deadline = Clock::now() + patience;
        while (!done()) {
            if (Clock::now() > deadline) return false;
            if (!pump(deadline)) return done();
        }
        return true;
    }
    bool wait_output(std::string_view text) {
        // The search covers the whole output since the start, so text that came earlier satisfies
        // it at once.
        return wait_for([&] { return out.find(text) != std::string::npos; });
    }
    // Reads everything until both outputs close, then reaps the program;
    // ends the input first, unless the program is to end without that.
    e2e::ProcessEnd wait_exit(std::chrono::milliseconds patience = e2e::kPatience, bool endInput = true) {
        // Tests that send a signal or close the output pass false: with the input still open, the
        // program's end cannot be due to the end of its input.
        if (endInput) close_input();
        // The result is not looked at: whether the outputs closed or the time ran out, the child
        // then gets two more seconds to be reaped, and the ProcessEnd tells which it was.
        wait_for([&] { return out_ < 0 && err_ < 0; }, patience);
        const e2e::ProcessEnd end = e2e::reap_child(pid_, pidFd_, std::chrono::milliseconds(2000));
        end_ = end.kind != e2e::ProcessEnd::Kind::StillRunning;
        return end;
    }

    // Both collect everything read since the start and can still be looked at after wait_exit().
    std::string out;
    std::string err;

private:
    // One round of poll; false once nothing is left to wait on.
    bool pump(Clock::time_point deadline) {
        // The close waits for the queue to be empty; done sooner, it would cut the input short.
        if (in_ >= 0 && pendingIn_.empty() && closeIn_) {
            ::close(in_);
            in_ = -1;
        }
        // poll passes over a negative descriptor and leaves its revents at 0. The input is thus
        // watched just while there is something to write; an idle pipe is nearly always writable
        // and would make the loop spin.
        pollfd fds[3] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}, {pendingIn_.empty() ? -1 : in_, POLLOUT, 0}};
        if (out_ < 0 && err_ < 0) return false;
        // The floor of 1 ms below matters when the deadline is just past: a negative timeout would
        // make poll wait without limit.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // A timeout or an interrupted poll is not an end: true sends wait_for() round again, where
        // the condition and the deadline are checked.
        if (::poll(fds, 3, static_cast<int>(std::max<long long>(1, left))) <= 0) return true;
        char buffer[65536];
        for (int i = 0; i < 2; ++i) {
            int& fd = i == 0 ? out_ : err_;
            // POLLHUP may come alone once the writer has gone and no bytes are left. Reading then
            // gives 0, which is what closes the descriptor below.
            if (fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP))) {
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n > 0) {
                    (i == 0 ? out : err).append(buffer, static_cast<std::size_t>(n));
                } else {
                    ::close(fd);
                    fd = -1;
                }
            }
        }
        if (fds[2].revents & (POLLOUT | POLLERR)) {
            // The descriptor is non-blocking, so this writes what fits and the rest stays queued.
            // A blocking write could stand still for good: the program stuck on a full output
            // pipe, and this side not reading it.
            const ssize_t n = ::write(in_, pendingIn_.data(), pendingIn_.size());
            if (n > 0) pendingIn_.erase(0, static_cast<std::size_t>(n));
            // The program has stopped reading, so the rest can never be delivered. With the queue
            // empty, a requested close of the input can go ahead as well.
            if (n < 0 && errno == EPIPE) pendingIn_.clear();
        }
        return true;
    }

    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1, pidFd_ = -1;
    std::string pendingIn_;
    bool closeIn_ = false;
    // True once the child has been reaped, which takes away the destructor's right to kill it.
    bool end_ = false;
};

struct Result {
    std::string out;
    std::string err;
    e2e::ProcessEnd end;
};

// The input is ended after its last byte, so a program that reads on meets the end of input rather
// than waiting for more.
Result run_piped(const std::vector<std::string>& args, std::string_view input) {
    PipedRun run(args);
    run.send(input);
    Result result;
    result.end = run.wait_exit();
    result.out = run.out;
    result.err = run.err;
    return result;
}

// A line end closes a line and does not open another: "a\n" is one line, "a\n\n" is two, the
// second empty. Text after the last line end still counts as a line.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string form_line(std::size_t i, std::string_view figure) { return std::string(kFormLabels[i]) + "? " + std::string(figure); }

// The transcript of one plan: the form as typed, the results, the prompt.
std::vector<std::string> plan_lines(const std::vector<std::string>& figures, const std::vector<std::string>& results) {
    static const char* const labels[] = {"      Initial Monthly Payment   =  $", "      Final Monthly Payment     =  $",
                                         "      Savings at Retirement     =  $", "      Initial Annual Provision  =  $",
                                         "      Final Annual Provision    =  $"};
    std::vector<std::string> lines;
    // Seven form lines, a blank, five results, a blank, the prompt and a blank make 16 lines for a
    // full plan.
    for (std::size_t i = 0; i < figures.size(); ++i) lines.push_back(form_line(i, figures[i]));
    lines.push_back("");
    for (std::size_t i = 0; i < results.size(); ++i) {
        std::string line = labels[i];
        // Amounts end at column 52. A label is 36 characters long, so "7.93" gets 52 - 36 - 4 = 12
        // spaces in front. An amount of more than 16 characters would make the unsigned
        // subtraction wrap around.
        line += std::string(52 - line.size() - results[i].size(), ' ') + results[i];
        lines.push_back(line);
    }
    lines.push_back("");
    lines.push_back(std::string(kPrompt));
    lines.push_back("");
    return lines;
}

// Rows 1 to 5 as the screen shows them: row 5, between the byline and the
// form, is blank.
const std::vector<std::string> kBannerLines = {"", std::string(14, ' ') + "***   MARQUENTIS   ***", "",
                                               std::string(14, ' ') + "          by Tobrelvanquist", ""};

// The figures stand in the order the form asks for them, which is the column order of --csv too:
// interest, inflation, deposit growth, lump sum, provision, years until and years of.
const std::vector<std::string> kFirst = {"10", "5", "5", "0", "100", "1", "1"};
const std::vector<std::string> kSecond = {"5", "5", "5", "0", "100", "2", "3"};

std::vector<std::string> both_examples_transcript() {
    std::vector<std::string> expected = kBannerLines;
    for (const auto& line : plan_lines(kFirst, {"7.93", "8.33", "102.54", "105.13", "110.52"})) expected.push_back(line);
    for (const auto& line : plan_lines(kSecond, {"12.50", "13.81", "331.55", "110.52", "128.40"})) expected.push_back(line);
    return expected;
}

// The last figure gets its line end as well, so a key such as N or E can follow directly as the
// answer to the results prompt.
std::string answers(const std::vector<std::string>& figures, std::string_view lineEnd) {
    std::string text;
    for (const std::string& f : figures) text += f + std::string(lineEnd);
    return text;
}

TEST(Transcript, BothWorkedExamplesInOneRunWithEachKindOfLineEnd) {
    const std::vector<std::string> expected = both_examples_transcript();
    for (const std::string_view lineEnd : {"\n", "\r", "\r\n"}) {
        // N leads on to another plan and E ends the run. Both are read as single keys, with no
        // line end after them.
        const Result r = run_piped({}, answers(kFirst, lineEnd) + "N" + answers(kSecond, lineEnd) + "E");
        const std::string note = lineEnd == "\n" ? "LF" : lineEnd == "\r" ? "CR" : "CR LF";
        EXPECT_TRUE(r.end.exited_with(0)) << note << ": " << e2e::describe(r.end);
        EXPECT_EQ(r.out.find_first_of("\r\x1b"), std::string::npos) << note << ": plain text, LF line ends";
        const std::vector<std::string> lines = lines_of(r.out);
        // A wrong count stops the test here, before the loop below would index past the end of
        // expected.
        ASSERT_EQ(lines.size(), expected.size()) << note << ":\n" << r.out;
        for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << note << ": line " << i + 1;
        EXPECT_EQ(r.err, "") << note;
    }
}

TEST(Transcript, ARefusedFigureShowsItsRowsAndIsAskedAgain) {
    const Result r = run_piped({}, "10\n5\n1,5\n5\n0\n100\n1\n1\nE");
    EXPECT_TRUE(r.end.exited_with(0)) << e2e::describe(r.end);
    const std::vector<std::string> lines = lines_of(r.out);
    const std::size_t form = kBannerLines.size();
    ASSERT_GE(lines.size(), form + 7) << r.out;
    EXPECT_EQ(lines[form + 2], form_line(2, "1,5"));
    EXPECT_EQ(lines[form + 3], "");
    EXPECT_EQ(lines[form + 4], "Redo from start");
    EXPECT_EQ(lines[form + 5], "? 5");
    EXPECT_EQ(lines[form + 6], form_line(3, "0"));
}

TEST(Transcript, TheEndOfInputEndsTheRunWhereItComes) {
    {
        // The last figure has no line end, so the input runs out in the middle of the fifth
        // answer. That is a failure, while running out at the results prompt, tried next, is an
        // ordinary end with status 0.
        const Result r = run_piped({}, "10\n5\n5\n0\n1");
        EXPECT_TRUE(r.end.exited_with(1)) << e2e::describe(r.end);
        const std::vector<std::string> lines = lines_of(r.out);
        ASSERT_GE(lines.size(), 3u) << r.out;
        EXPECT_EQ(lines[lines.size() - 2], form_line(4, "1")) << "the figure typed so far, then the report's line end";
        EXPECT_TRUE(e2e::is_fatal_report(lines.back(), "Input past end of file")) << lines.back();
        EXPECT_EQ(r.out.find("Hit any key"), std::string::npos) << "no key prompt";
    }
    {
        const Result r = run_piped({}, answers(kFirst, "\n"));
        EXPECT_TRUE(r.end.exited_with(0)) << "at the results prompt: " << e2e::describe(r.end);
        EXPECT_EQ(lines_of(r.out).back(), "") << "the transcript ends with the prompt's rows";
    }
    {
        const Result r = run_piped({}, "12\x03");
        // 130 is 128 + 2, the number of SIGINT, in the way shells report it. Through a pipe no
        // terminal turns byte 3 into a signal, so the program has to act on the byte itself.
        EXPECT_TRUE(r.end.exited_with(130)) << "Ctrl-C as a byte breaks: " << e2e::describe(r.end);
        EXPECT_EQ(lines_of(r.out).back(), form_line(0, "12*Break*"));
    }
}

TEST(Transcript, AnOutsideInterruptBreaksTheRunAlsoWhenInputIsAPipe) {
    for (const bool atResults : {false, true}) {
        const char* note = atResults ? "at the results prompt" : "in number entry";
        PipedRun run({});
        // No line end follows the 12, so the form is still in the middle of its first figure when
        // the signal comes.
        run.send(atResults ? answers(kFirst, "\n") : "12");
        // The output is flushed before every wait, so the prompt shows that
        // the program waits.
        ASSERT_TRUE(run.wait_output(atResults ? std::string(kPrompt) + "\n\n" : form_line(0, ""))) << note << run.out;
        run.signal(SIGINT);
        const e2e::ProcessEnd end = run.wait_exit(e2e::kPatience, false);
        EXPECT_TRUE(end.exited_with(130)) << note << ": " << e2e::describe(end);
        EXPECT_NE(run.out.find("*Break*"), std::string::npos) << note << ": " << run.out;
    }
}

// The program's threads: the main thread, and the tone clock's once a tone
// has been queued.
std::size_t threads_of(pid_t pid) {
    std::size_t count = 0;
    std::error_code ignored;
    for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/task", ignored), end;
         it != end; it.increment(ignored))
        ++count;
    return count;
}

// The figures, then keys the results prompt refuses: a 200 Hz tone of some
// 340 ms each, every one after the first waiting for the one before. An
// interrupt from outside during those waits breaks the run at once, whether
// the keys come from a pipe or from a regular file (all of which is read in
// one go, so no read is left to notice it).
TEST(Transcript, AnOutsideInterruptDuringATonesWaitBreaksTheRunAtOnce) {
    constexpr int kRefusedKeys = 40;  // some 13 s of tones
    const std::string input = answers(kFirst, "\n") + std::string(kRefusedKeys, 'x');
    const auto tones_underway = [](pid_t pid) { return threads_of(pid) >= 2; };
    const auto well_before_the_tones = std::chrono::seconds(5);
    {
        PipedRun run({});
        run.send(input);
        // In short rounds: the program writes nothing meanwhile.
        const auto giveUp = Clock::now() + e2e::kPatience;
        while (!run.wait_for([&] { return tones_underway(run.pid()); }, std::chrono::milliseconds(10)))
            ASSERT_LT(Clock::now(), giveUp) << "no tone began";
        const auto sent = Clock::now();
        run.signal(SIGINT);
        const e2e::ProcessEnd end = run.wait_exit(e2e::kPatience, false);
        EXPECT_TRUE(end.exited_with(130)) << "from a pipe: " << e2e::describe(end);
        EXPECT_LT(Clock::now() - sent, well_before_the_tones) << "from a pipe";
        EXPECT_NE(run.out.find("*Break*"), std::string::npos) << "from a pipe: " << run.out;
    }
    {
        const std::string base = ::testing::TempDir() + "marquentis-e2e-tones-" + std::to_string(::getpid());
        const std::string in = base + ".in";
        const std::string out = base + ".out";
        std::ofstream(in, std::ios::binary) << input;
        PtySession session;
        e2e::StartOptions options;
        options.stdinFile = in;
        options.stdoutFile = out;
        options.environment = {{"MARQUENTIS_PRINTER", "/nonexistent/lp0"}};
        session.start(kBinary, options);
        ASSERT_TRUE(session.wait_for([&] { return tones_underway(session.pid()); })) << "no tone began";
        const auto sent = Clock::now();
        session.send_signal(SIGINT);
        const e2e::ProcessEnd end = session.wait_exit();
        EXPECT_TRUE(end.exited_with(130)) << "from a file: " << e2e::describe(end);
        EXPECT_LT(Clock::now() - sent, well_before_the_tones) << "from a file";
        std::ifstream written(out, std::ios::binary);
        const std::string transcript((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
        EXPECT_NE(transcript.find("*Break*"), std::string::npos) << "from a file: " << transcript;
        std::remove(in.c_str());
        std::remove(out.c_str());
    }
}

TEST(Transcript, ManyPlansInOneRunGiveEveryRow) {
    std::string input;
    for (int i = 0; i < 200; ++i) input += answers(kFirst, "\n") + "N";
    input += answers(kSecond, "\n") + "E";
    const Result r = run_piped({}, input);
    EXPECT_TRUE(r.end.exited_with(0)) << e2e::describe(r.end);
    // 4 banner lines and 201 plans of 16 lines each are 3220. Line counts do not depend on the
    // amounts, so empty strings stand in for them.
    EXPECT_EQ(lines_of(r.out).size(), kBannerLines.size() + 201 * plan_lines(kFirst, {"", "", "", "", ""}).size());
}

TEST(Transcript, PipedAnswersOnTheTerminalsScreen) {
    const std::string path = ::testing::TempDir() + "marquentis-e2e-answers-" + std::to_string(::getpid()) + ".txt";
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before the program opens it.
    std::ofstream(path, std::ios::binary) << answers(kFirst, "\n");
    PtySession session;
    e2e::StartOptions options;
    options.stdinFile = path;
    session.start(kBinary, options);
    const e2e::ProcessEnd end = session.wait_exit();
    std::remove(path.c_str());
    EXPECT_TRUE(end.exited_with(0)) << e2e::describe(end);
    // On the screen the form begins at row 6, counted from 1; the transcript's line numbers do not
    // carry over.
    for (std::size_t i = 0; i < kFirst.size(); ++i)
        EXPECT_EQ(session.row_text(6 + static_cast<int>(i)), padded_row(form_line(i, kFirst[i]))) << "form row " << i;
    EXPECT_EQ(session.row_text(20), padded_row(kPrompt));
    EXPECT_EQ(e2e::cells_not_coloured(session, 1, 24, e2e::kBrightWhite, e2e::kBlue), "");
    EXPECT_EQ(e2e::mode_difference(session.modes_at_start(), session.current_modes()), "");
    EXPECT_TRUE(session.cursor_visible()) << "the cursor is given back";
}

// --- --csv

TEST(Csv, StatusesStreamsAndTheTerminalLeftAlone) {
    struct Row {
        const char* note;
        std::vector<std::string> args;
        std::string input;
        int status;
        std::string outHas;
        std::string errHas;
    };
    // An empty outHas is found in any text, so for the unknown option it checks nothing. An empty
    // errHas does count: it demands that standard error is empty.
    const std::vector<Row> rows = {
        {"every plan computed", {"--csv"}, "10,5,5,0,100,1,1\n", 0, "\n10,5,5,0,100,1,1,7.926911870839284,", ""},
        {"a failed plan", {"--csv"}, "10,5,5,0,100,0,1\n5,5,5,0,100,2,3\n", 1, ",Division by zero\n5,5,5",
         "1 of 2 plans failed"},
        {"an unknown option", {"--csv", "--fast"}, "", 2, "", "unknown option '--fast'"},
        {"the help", {"--help"}, "", 0, "--csv", ""},
    };
    for (const Row& row : rows) {
        const Result r = run_piped(row.args, row.input);
        EXPECT_TRUE(r.end.exited_with(row.status)) << row.note << ": " << e2e::describe(r.end);
        EXPECT_NE(r.out.find(row.outHas), std::string::npos) << row.note << ": " << r.out;
        EXPECT_NE(r.err.find(row.errHas), std::string::npos) << row.note << ": " << r.err;
        EXPECT_EQ(r.err.empty(), row.errHas.empty()) << row.note << ": " << r.err;
    }

    // On a terminal, with the plans from a file: nothing reaches the screen.
    const std::string in = ::testing::TempDir() + "marquentis-e2e-csv-in-" + std::to_string(::getpid());
    const std::string out = in + ".out";
    std::ofstream(in, std::ios::binary) << "10,5,5,0,100,1,1\n";
    PtySession session;
    e2e::StartOptions options;
    options.stdoutFile = out;
    options.stdinFile = in;
    session.start_command({kBinary, "--csv"}, options);
    const e2e::ProcessEnd end = session.wait_exit();
    std::ifstream file(out, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::remove(in.c_str());
    std::remove(out.c_str());
    EXPECT_TRUE(end.exited_with(0)) << e2e::describe(end);
    // The count covers every byte, escape sequences too, so even a cursor command that leaves no
    // visible trace would fail here.
    EXPECT_EQ(session.bytes_received(), 0u) << "nothing on the terminal";
    EXPECT_EQ(e2e::mode_difference(session.modes_at_start(), session.current_modes()), "");
    EXPECT_EQ(lines_of(written).size(), 2u) << written;
}

// The first line is column names only when none of its fields is a number:
// a mistyped first plan gets its error row and the status says so, and a
// byte-order mark in front (spreadsheets write one) changes nothing.
TEST(Csv, TheFirstLineWithAndWithoutAByteOrderMark) {
    const std::string second = "8,3,3,0,40000,25,20\n";
    struct Row {
        const char* note;
        std::string first;
        std::size_t rows;  // after the header
        int status;
        std::string err;
    };
    // "7o" is not a number, but the fields after it are, so this line is a plan that fails and not
    // a header. It therefore keeps a row of its own, which is why two rows are expected.
    const std::vector<Row> rows = {
        {"column names", "interest,inflation,deposit_growth,lump_sum,provision,years_until,years_of\n", 1, 0, ""},
        {"a plan", "10,5,5,0,100,1,1\n", 2, 0, ""},
        {"a mistyped plan", "7o,2.5,3,0,40000,25,20\n", 2, 1, "marquentis: 1 of 2 plans failed\n"},
    };
    for (const Row& row : rows) {
        for (const bool mark : {false, true}) {
            const std::string note = std::string(row.note) + (mark ? " after a byte-order mark" : "");
            const Result r = run_piped({"--csv"}, (mark ? "\xEF\xBB\xBF" : "") + row.first + second);
            EXPECT_TRUE(r.end.exited_with(row.status)) << note << ": " << e2e::describe(r.end);
            EXPECT_EQ(r.err, row.err) << note;
            const std::vector<std::string> lines = lines_of(r.out);
            ASSERT_EQ(lines.size(), row.rows + 1) << note << ": " << r.out;
            // The second plan's results are expected in every case: a bad line before it must not
            // stop the run or shift its columns.
            EXPECT_EQ(lines.back().rfind("8,3,3,0,40000,25,20,846.09", 0), 0u) << note << ": " << r.out;
            if (row.status != 0) {
                // Twelve commas leave the seven figures and five results empty and put the message
                // in the thirteenth column. The line number counts from 1 in the input.
                EXPECT_EQ(lines[1], ",,,,,,,,,,,,line 1: interest is not a number") << note;
            }
        }
    }
    const Result one = run_piped({"--csv"}, "10,5,5\n");
    EXPECT_TRUE(one.end.exited_with(1)) << e2e::describe(one.end);
    EXPECT_EQ(one.err, "marquentis: 1 of 1 plan failed\n");
    EXPECT_NE(one.out.find(",line 1: 3 fields where 7 are needed\n"), std::string::npos) << one.out;
}

TEST(Streams, AnInputThatCannotBeReadIsAFailureNotTheEnd) {
    const std::string dir = ::testing::TempDir();
    const std::string err = dir + "marquentis-e2e-unreadable-" + std::to_string(::getpid());
    const std::string out = err + ".out";
    struct Row {
        const char* note;
        std::vector<std::string> argv;
        std::optional<std::string> stdinFile;
        bool redirectOut;
        int status;
        std::string said;
    };
    // A shell opens standard input for writing only, as `<&7` on such a
    // descriptor would give it.
    auto write_only = [](std::vector<std::string> args) {
        // With sh -c, the word after the script becomes $0 and the rest "$@", so arguments pass
        // through without being quoted again. The 0> opens descriptor 0 for writing only, and
        // reading from it then fails with EBADF.
        std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 0>/dev/null", kBinary};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    };
    // A directory can be opened for reading, but read() on it fails with EISDIR, so the error
    // appears at the first read. The table mode ends with status 1, the form with 129.
    const std::vector<Row> rows = {
        {"--csv from a directory", {kBinary, "--csv"}, dir, true, 1, "marquentis: standard input: Is a directory\n"},
        {"--csv from a descriptor open for writing", write_only({"--csv"}), std::nullopt, true, 1,
         "marquentis: standard input: Bad file descriptor\n"},
        {"the form's answers from a directory, the transcript to a file", {kBinary}, dir, true, 129,
         "marquentis: standard input: Is a directory\n"},
        {"the form's answers from a directory, the screen on the terminal", {kBinary}, dir, false, 129,
         "marquentis: standard input: Is a directory\n"},
    };
    for (const Row& row : rows) {
        // Each row starts without the file, so the text read back cannot be left over from the row
        // before.
        std::remove(err.c_str());
        PtySession session;
        e2e::StartOptions options;
        options.stdinFile = row.stdinFile;
        if (row.redirectOut) options.stdoutFile = out;
        options.stderrFile = err;
        session.start_command(row.argv, options);
        const e2e::ProcessEnd end = session.wait_exit();
        std::ifstream file(err, std::ios::binary);
        const std::string said((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(end.exited_with(row.status)) << row.note << ": " << e2e::describe(end);
        EXPECT_EQ(said, row.said) << row.note;
        EXPECT_EQ(e2e::mode_difference(session.modes_at_start(), session.current_modes()), "") << row.note;
    }
    std::remove(err.c_str());
    std::remove(out.c_str());
}

TEST(Csv, AnOutsideInterruptEndsTheRunWithWhatIsDone) {
    PipedRun run({"--csv"});
    run.send("10,5,5,0,100,1,1\n");
    // The line is computed and out once the program waits for the next.
    ASSERT_TRUE(run.wait_output("\n10,5,5,0,100,1,1,7.926911870839284,")) << run.out;
    // The wait above makes sure that the first plan is out. A signal sent sooner could come before
    // the program handles it, or before there is anything to keep.
    run.signal(SIGINT);
    const e2e::ProcessEnd end = run.wait_exit(e2e::kPatience, false);
    EXPECT_TRUE(end.exited_with(130)) << e2e::describe(end);
    EXPECT_EQ(lines_of(run.out).size(), 2u) << "the plans done are out: " << run.out;
}

// Random plans: the figures --csv gives, put through the result pictures,
// are the figures the transcript shows for the same plans.
// The reader of the output goes away while the program still writes: the
// modes that write tables end quietly by SIGPIPE, as filters do; the
// transcript says on standard error that its output was lost.
TEST(Streams, AReaderThatGoesAwayEndsTheRun) {
    // 20000 lines of 17 bytes are 340000 bytes, far more than a pipe holds by default, so there is
    // still output to come when the reader leaves. The sweep below gets there with 100001 values,
    // 0 to 100 in steps of 0.001.
    std::string plans;
    for (int i = 0; i < 20000; ++i) plans += "10,5,5,0,100,1,1\n";
    std::string answers;
    for (int i = 0; i < 20000; ++i) answers += "10\n5\n5\n0\n100\n1\n1\nN";
    struct Row {
        const char* note;
        std::vector<std::string> args;
        std::string input;
        bool quietly;
    };
    const Row rows[] = {
        {"--csv", {"--csv"}, plans, true},
        {"--sweep", {"--sweep=interest=0:100:0.001", "8,3,3,0,40000,25,20"}, "", true},
        {"the transcript", {}, answers, false},
    };
    for (const Row& row : rows) {
        PipedRun run(row.args);
        run.send(row.input);
        // Some output must have arrived before the pipe is closed, so that the program is known to
        // be writing by then.
        ASSERT_TRUE(run.wait_for([&] { return !run.out.empty(); })) << row.note;
        run.close_output();
        const e2e::ProcessEnd end = run.wait_exit(e2e::kPatience, false);
        if (row.quietly) {
            // PipedRun starts the program with SIGPIPE ignored, so dying by it shows that the
            // program itself put the signal's default action back.
            EXPECT_TRUE(end.killed_by(SIGPIPE)) << row.note << ": " << e2e::describe(end);
            EXPECT_EQ(run.err, "") << row.note;
        } else {
            EXPECT_TRUE(end.exited_with(1)) << row.note << ": " << e2e::describe(end);
            EXPECT_EQ(run.err, "marquentis: standard output: Broken pipe\n") << row.note;
        }
    }
}

TEST(Csv, ResultsAgreeWithTheTranscript) {
    // A fixed seed gives the same plans on every run, so a plan named in a failure can be tried
    // again.
    std::mt19937 random(20261223);
    auto figure = [&](int low, int high, int decimals) {
        std::uniform_int_distribution<int> whole(low, high), part(0, 99);
        std::string text = std::to_string(whole(random));
        // The fraction is added without a leading zero: 7 and 5 make "7.5", not "7.05". Either is
        // a valid figure, and both runs get the same text.
        if (decimals) text += "." + std::to_string(part(random));
        return text;
    };
    constexpr int kPlans = 300;
    std::string csvInput, keys;
    for (int i = 0; i < kPlans; ++i) {
        // The elements of a braced list are evaluated from left to right, so the draws are made in
        // a fixed order. Years start at 1 because a plan with 0 years to save fails, and this test
        // needs results from every plan.
        const std::vector<std::string> plan = {figure(0, 14, 2),  figure(0, 9, 2),       figure(0, 9, 2),
                                               figure(0, 99999, 2), figure(1000, 90000, 0), figure(1, 40, 0),
                                               figure(1, 40, 0)};
        for (std::size_t f = 0; f < plan.size(); ++f) csvInput += plan[f] + (f + 1 < plan.size() ? "," : "\n");
        keys += answers(plan, "\n") + (i + 1 < kPlans ? "N" : "E");
    }
    const Result csv = run_piped({"--csv"}, csvInput);
    const Result transcript = run_piped({}, keys);
    ASSERT_TRUE(csv.end.exited_with(0)) << e2e::describe(csv.end) << csv.err;
    ASSERT_TRUE(transcript.end.exited_with(0)) << e2e::describe(transcript.end);

    static const char* const pictures[] = {
        "      Initial Monthly Payment   =  $############,.##", "      Final Monthly Payment     =  $############,.##",
        "      Savings at Retirement     =  $############,.##", "      Initial Annual Provision  =  $############,.##",
        "      Final Annual Provision    =  $############,.##"};
    const std::vector<std::string> csvLines = lines_of(csv.out);
    const std::vector<std::string> shown = lines_of(transcript.out);
    ASSERT_EQ(csvLines.size(), kPlans + 1u);
    // The banner is printed once; from there on each plan takes 16 lines, which is the loop's
    // step.
    std::size_t at = kBannerLines.size();
    for (int i = 0; i < kPlans; ++i, at += 16) {
        std::vector<std::string> fields;
        std::stringstream line(csvLines[i + 1]);
        for (std::string field; std::getline(line, field, ',');) fields.push_back(field);
        // Seven figures and five results are twelve fields. The empty error column after the last
        // comma yields no field, as getline has nothing left to read there.
        ASSERT_GE(fields.size(), 12u) << csvLines[i + 1];
        for (int r = 0; r < 5; ++r) {
            const console::PictureScan scan = console::scan_picture(pictures[r]);
            const std::string expected =
                scan.picture.prefix + console::format_field(scan.picture, std::stod(fields[7 + r])) + scan.picture.suffix;
            // Seven form lines and a blank come before a plan's results, so for the first plan the
            // payment is at index 4 + 8 = 12.
            ASSERT_LT(at + 8 + r, shown.size());
            EXPECT_EQ(shown[at + 8 + r], expected) << "plan " << i + 1 << ": " << csvLines[i + 1];
        }
    }
}

// --- Whatever comes in, the run ends by itself, with 0, 1 or 130.

// Mostly the alphabet of figures and keys, some arbitrary bytes. In the
// dialogue's mode the input is shaped as plans (seven lines, a short stretch
// of keys at the results prompt, then N or E), because every key there that
// is not a command sounds a tone and waits for the one before.
std::string random_input(std::mt19937& random, bool csv) {
    static const std::string figureBytes = "0123456789.-+eEdD &H%#!,";
    static const std::string keyBytes = "PNEpnex\b\t\x1b\x03\r\n";
    static const std::string lineEnds[] = {"\n", "\r", "\r\n"};
    std::uniform_int_distribution<int> pick(0, 99), byte(0, 255), figureLength(0, 12);
    auto any_of = [&](const std::string& alphabet) {
        // The alphabets have fewer than 100 characters, so a draw from 0 to 99 can reach each of
        // them, though not all equally often.
        return alphabet[static_cast<std::size_t>(pick(random)) % alphabet.size()];
    };
    auto figure = [&] {
        std::string text;
        for (int n = figureLength(random); n > 0; --n)
            text += [&] {
                const int p = pick(random);
                // Of 100 draws about 90 give a figure's byte, 9 an arbitrary one and 1 a Ctrl-C. A
                // break is kept this rare so that most runs get further than their first figures.
                return p < 90 ? any_of(figureBytes) : p < 99 ? static_cast<char>(byte(random)) : '\x03';
            }();
        return text;
    };
    std::string text;
    if (csv) {
        // As spreadsheets write plans: a byte-order mark, column names.
        if (pick(random) < 25) text += "\xEF\xBB\xBF";
        if (pick(random) < 25) text += "interest,inflation,deposit_growth,lump_sum,provision,years_until,years_of\n";
    }
    const int plans = 1 + pick(random) % 2;
    for (int plan = 0; plan < plans; ++plan) {
        // A plan as a user writes one, among the random ones: a first line
        // that does not read is a plan that fails, not column names.
        if (csv && pick(random) < 30) {
            text += "8,3,3,0,40000,25,20" + lineEnds[pick(random) % 3];
            continue;
        }
        // Mostly the seven lines a plan needs, otherwise 0 to 8, so that plans which are too short
        // or too long come up as well.
        const int lines = pick(random) < 85 ? 7 : pick(random) % 9;
        for (int line = 0; line < lines; ++line) {
            text += figure();
            // In a table the figures share one line with commas between them, and the line end
            // comes after the last; in the dialogue each figure has a line of its own.
            if (csv && line + 1 < lines) text += ',';
            if (!csv || line + 1 == lines) text += lineEnds[pick(random) % 3];
        }
        if (csv) continue;
        for (int keys = pick(random) % 3; keys > 0; --keys) text += any_of(keyBytes);
        // One time in five no command follows, so the run meets the end of its input, or the next
        // plan's figures, at a place of its own.
        if (pick(random) < 80) text += plan + 1 < plans ? 'N' : 'E';
    }
    return text;
}

TEST(RandomInput, EveryRunEndsByItself) {
    std::mt19937 random(4242);
    constexpr int kRuns = 300;
    constexpr int kTogether = 25;
    std::map<int, int> endings;  // exit status -> runs
    for (int first = 0; first < kRuns; first += kTogether) {
        std::vector<std::unique_ptr<PipedRun>> runs;
        std::vector<std::string> inputs;
        for (int i = first; i < std::min(kRuns, first + kTogether); ++i) {
            // Every third run is a table, 100 of the 300, and the rest go through the dialogue.
            const bool csv = i % 3 == 0;
            inputs.push_back(random_input(random, csv));
            runs.push_back(std::make_unique<PipedRun>(csv ? std::vector<std::string>{"--csv"} : std::vector<std::string>{}));
            // The whole group is started first, but the input stays queued until the loop below
            // reaches that run and pumps it.
            runs.back()->send(inputs.back());
            runs.back()->close_input();
        }
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const e2e::ProcessEnd end = runs[i]->wait_exit(std::chrono::milliseconds(40000));
            std::string shown;
            // The bytes are listed as numbers, since many cannot be printed; unsigned char keeps
            // those above 127 from coming out negative.
            for (unsigned char c : inputs[i]) shown += std::to_string(c) + " ";
            EXPECT_TRUE(end.exited_with(0) || end.exited_with(1) || end.exited_with(130))
                << e2e::describe(end) << " for bytes " << shown;
            if (end.kind == e2e::ProcessEnd::Kind::Exited) ++endings[end.value];
            // A build with sanitizers writes its findings to standard error and might still end
            // with an allowed status, so the text is searched as well.
            EXPECT_EQ(runs[i]->err.find("Sanitizer"), std::string::npos) << runs[i]->err;
            EXPECT_EQ(runs[i]->err.find("runtime error"), std::string::npos) << runs[i]->err;
        }
    }
    // The inputs reach every ending, or they test less than they seem to.
    for (const int status : {0, 1, 130}) EXPECT_GT(endings[status], 10) << "runs ending with " << status;
}

}  // namespace
