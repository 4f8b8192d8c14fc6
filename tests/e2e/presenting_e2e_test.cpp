// When bytes go out: the screen reaches the terminal in one write before the
// run waits, and only then; and a redirected run's transcript holds the rows
// the screen shows for the same keys, blank ones included.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/pty_session.hpp"
#include "tests/e2e/scratch_dir.hpp"

namespace {

using e2e::PtySession;

const std::string kBinary = MARQUENTIS_BINARY;

std::string trimmed(std::string row) {
    while (!row.empty() && row.back() == ' ') row.pop_back();
    return row;
}

// --- System calls, as strace sees them.

// The process that `parent` started (strace's program), or 0 while none.
pid_t traced_child(pid_t parent) {
    std::ifstream in("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
    pid_t child = 0;
    return in >> child ? child : 0;
}

// strace by its path: the session runs its program without a PATH search.
const std::string kStrace = "/usr/bin/strace";

bool strace_runs() {
    return ::access(kStrace.c_str(), X_OK) == 0 &&
           std::system((kStrace + " -o /dev/null /bin/true > /dev/null 2>&1").c_str()) == 0;
}

// The calls strace logged for the program's main thread, one a line
// ("write(1, ...) = 5").
std::vector<std::string> calls_in(const std::string& log) {
    std::vector<std::string> calls;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) calls.push_back(line);
    return calls;
}

bool starts(const std::string& call, std::string_view head) { return call.rfind(head, 0) == 0; }

// A wait for input with no deadline: poll() with timeout -1.
bool is_wait(const std::string& call) { return starts(call, "poll(") && call.find("], 2, -1)") != std::string::npos; }

// What one stretch between two waits did on the terminal.
struct Stretch {
    int writes = 0;              // write() to standard output
    std::string written;         // the bytes, as strace shows them
    int foregroundChecks = 0;    // ioctl TIOCGPGRP
    int sizeChecks = 0;          // ioctl TIOCGWINSZ
};

std::vector<Stretch> stretches(const std::vector<std::string>& calls) {
    std::vector<Stretch> out(1);
    for (const std::string& call : calls) {
        if (is_wait(call)) {
            out.emplace_back();
            continue;
        }
        Stretch& now = out.back();
        if (starts(call, "write(1, ")) {
            ++now.writes;
            now.written += call;
        }
        if (call.find("TIOCGPGRP") != std::string::npos) ++now.foregroundChecks;
        if (call.find("TIOCGWINSZ") != std::string::npos) ++now.sizeChecks;
    }
    return out;
}

// The first screen is one write, with one look at whether the terminal is
// ours and one at its size; a typed digit is one byte in one write, with
// the look but no size. No print statement of the form costs a call.
TEST(Presenting, TheFirstScreenIsOneWriteAndADigitOneByte) {
    if (!strace_runs()) GTEST_SKIP() << "strace cannot trace here";
    e2e::ScratchDir scratch;
    const std::string log = (scratch.path() / "calls").string();
    PtySession session;
    // A leak check cannot run under a tracer: in a sanitized build it would
    // end the run with its own status.
    e2e::StartOptions options;
    options.environment = {{"ASAN_OPTIONS", "detect_leaks=0"}};
    session.start_command({kStrace, "-o", log, "-e", "trace=write,ioctl,poll", kBinary}, options);
    pid_t program = 0;
    ASSERT_TRUE(session.wait_for([&] { return (program = traced_child(session.pid())) > 0; })) << "strace started nothing";
    // Each key only once the program waits for it.
    ASSERT_TRUE(session.settle(program)) << e2e::screen_text(session);
    ASSERT_EQ(trimmed(session.row_text(e2e::kFormTop)), std::string(e2e::kFormLabels[0]) + "?");
    const std::optional<std::uint64_t> before = e2e::bytes_read(program);
    ASSERT_TRUE(before);
    session.send("7");
    ASSERT_TRUE(session.wait_answered(*before, 1, program)) << "the digit was not taken";
    session.send("\x03");
    ASSERT_TRUE(session.wait_for_text(e2e::kFormTop + 1, 1, e2e::kKeyPrompt)) << e2e::screen_text(session);
    ASSERT_TRUE(session.settle(program));
    session.send("k");
    EXPECT_TRUE(session.wait_exit().exited_with(130));

    const std::vector<Stretch> seen = stretches(calls_in(log));
    ASSERT_GE(seen.size(), 3u);
    const Stretch& first = seen[0];
    EXPECT_EQ(first.writes, 1) << "the first screen:\n" << first.written;
    EXPECT_EQ(first.foregroundChecks, 1);
    EXPECT_EQ(first.sizeChecks, 1);
    const Stretch& digit = seen[1];
    EXPECT_EQ(digit.writes, 1) << digit.written;
    EXPECT_NE(digit.written.find("write(1, \"7\", 1)"), std::string::npos) << digit.written;
    EXPECT_EQ(digit.foregroundChecks, 1);
    EXPECT_EQ(digit.sizeChecks, 0) << "no resize came: the size is known";
    const Stretch& broken = seen[2];
    EXPECT_EQ(broken.writes, 1) << "*Break* and the key prompt together:\n" << broken.written;
}

// --- The transcript against the screen.

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(trimmed(line));
    return lines;
}

// The screen's rows, blanks at their ends cut.
std::vector<std::string> rows_of(const PtySession& session) {
    std::vector<std::string> rows;
    for (int row = 1; row <= e2e::kRows; ++row) rows.push_back(trimmed(session.row_text(row)));
    return rows;
}

// Types the lines, each once the program waits for it, and returns the
// screen's rows at the results prompt that follows.
std::vector<std::string> typed_plan(PtySession& session, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        if (!session.settle()) {
            ADD_FAILURE() << "no wait before \"" << line << "\":\n" << e2e::screen_text(session);
            return {};
        }
        session.send(line + "\r");
    }
    const bool prompt = session.wait_for([&] {
        for (const std::string& row : rows_of(session))
            if (row == e2e::kPrompt) return true;
        return false;
    });
    if (!prompt || !session.settle()) {
        ADD_FAILURE() << "no results prompt:\n" << e2e::screen_text(session);
        return {};
    }
    return rows_of(session);
}

// The rows from `first` (counted from 1) to the last the dialogue wrote
// before it waits at the results prompt: the blank row after the prompt.
std::vector<std::string> written_rows(const std::vector<std::string>& rows, int first) {
    std::size_t prompt = 0;
    while (prompt < rows.size() && rows[prompt] != e2e::kPrompt) ++prompt;
    if (prompt + 1 >= rows.size()) return {};
    return std::vector<std::string>(rows.begin() + first - 1, rows.begin() + static_cast<long>(prompt) + 2);
}

// Two plans, then the end key: the transcript is the first screen's rows
// from row 1 to the blank row after the prompt, then the second's from the
// form's first row on, and nothing else; the screen below them is blank.
// (A refused figure's rows on a screen that scrolls are the wrapped
// figures' test, in transcript_e2e_test.cpp.)
TEST(Presenting, TheTranscriptIsTheScreensRowsForTheWholeDialogue) {
    const std::vector<std::string> first = {"10", "5", "5", "0", "100", "1", "1"};
    const std::vector<std::string> second = {"5", "5", "5", "0", "100", "2", "3"};

    PtySession session;
    session.start(kBinary);
    const std::vector<std::string> firstScreen = typed_plan(session, first);
    ASSERT_FALSE(firstScreen.empty());
    session.send("N");
    const std::vector<std::string> secondScreen = typed_plan(session, second);
    ASSERT_FALSE(secondScreen.empty());
    session.send("E");
    ASSERT_TRUE(session.wait_exit().exited_with(0));

    std::vector<std::string> expected = written_rows(firstScreen, 1);
    const std::vector<std::string> again = written_rows(secondScreen, e2e::kFormTop);
    ASSERT_FALSE(expected.empty());
    ASSERT_FALSE(again.empty());
    for (std::size_t row = expected.size(); row < firstScreen.size(); ++row)
        ASSERT_EQ(firstScreen[row], "") << "row " << row + 1 << " below what was written";
    expected.insert(expected.end(), again.begin(), again.end());
    ASSERT_EQ(expected[4], "") << "row 5, between the byline and the form";

    e2e::ScratchDir scratch;
    const auto in = scratch.path() / "keys";
    const auto out = scratch.path() / "transcript";
    std::string keys;
    for (const std::string& line : first) keys += line + "\n";
    keys += "N";
    for (const std::string& line : second) keys += line + "\n";
    std::ofstream(in) << keys << "E";
    const std::string command = "'" + kBinary + "' < '" + in.string() + "' > '" + out.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_EQ(lines_of(e2e::file_contents(out)), expected) << e2e::file_contents(out);
}

}  // namespace
