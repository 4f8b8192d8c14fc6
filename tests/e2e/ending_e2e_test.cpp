// The fatal report as the user meets it: a plan with no years to save ends
// in a division by zero, written over the dialogue's screen, followed by the
// key prompt; and the same plan with standard output sent to a file.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/pty_session.hpp"

namespace {

using e2e::kKeyPrompt;
using e2e::kBlue;
using e2e::kBrightWhite;
using e2e::kFormLabels;
using e2e::kRows;
using e2e::milliseconds;
using e2e::padded_row;
using e2e::PtySession;

const std::string kBinary = MARQUENTIS_BINARY;

constexpr int kReportRow = 15;
constexpr int kKeyPromptRow = 17;

// I=10, F=5, D=5, L=0, A=100, T1=0, T2=1: nothing to save over, so the
// monthly payment divides by zero.
const std::vector<std::string> kNoYearsToSave = {"10", "5", "5", "0", "100", "0", "1"};

constexpr std::string_view kReportStart = "Division by zero in module ";

bool is_division_report(std::string_view line) { return e2e::is_fatal_report(line, "Division by zero"); }

// The line of `text` that starts with the report's first words, up to its line end.
std::string report_line_in(const std::string& text) {
    const std::size_t start = text.find(kReportStart);
    if (start == std::string::npos) return "";
    return text.substr(start, text.find_first_of("\r\n", start) - start);
}

std::string trimmed(std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

std::string file_contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool input_is_raw(const PtySession& session) { return (session.current_modes().c_lflag & ICANON) == 0; }

TEST(FatalReport, DivisionByZeroWaitsForAKeyAfterThePauseAndLeavesTheScreen) {
    PtySession session;
    session.start(kBinary);
    ASSERT_TRUE(e2e::type_figures(session, kNoYearsToSave));
    ASSERT_TRUE(session.wait_for_text(kKeyPromptRow, 1, kKeyPrompt)) << "row 17: '" << session.row_text(kKeyPromptRow) << "'";

    // A key typed while the program sits in the pause (about half a second
    // in a poll() with a deadline, after the prompt) is thrown away: it must
    // not end the wait. A prompt without a pause would never be seen there.
    const auto in_pause = [&] {
        const std::optional<e2e::PollCall> poll = e2e::blocked_poll(session.pid());
        return poll && poll->bounded;
    };
    ASSERT_TRUE(session.wait_for(in_pause)) << "no pause after the prompt";
    const std::optional<std::uint64_t> before = e2e::bytes_read(session.pid());
    ASSERT_TRUE(before.has_value());
    session.send("x");
    // The key is read as it comes, and the pause goes on.
    ASSERT_TRUE(session.wait_for(
        [&] {
            const std::optional<std::uint64_t> read = e2e::bytes_read(session.pid());
            return read && *read > *before && in_pause();
        },
        e2e::milliseconds(1000)))
        << "the key was not read in the pause, or the pause was over first: the machine is too slow for this test";
    // The wait for a key begins, with the key thrown away: a key kept would
    // have ended it at once.
    ASSERT_TRUE(session.settle()) << "a key typed during the pause ended the program";

    const std::string reportRow = session.row_text(kReportRow);
    EXPECT_TRUE(is_division_report(trimmed(reportRow))) << "row 15: '" << reportRow << "'";

    session.send("q");
    const e2e::ProcessEnd end = session.wait_exit();
    EXPECT_TRUE(end.exited_with(1)) << e2e::describe(end);

    struct Row {
        int row;
        std::string expected;
        const char* note;
    };
    std::vector<Row> rows;
    for (std::size_t i = 0; i < kNoYearsToSave.size(); ++i)
        rows.push_back({6 + static_cast<int>(i), padded_row(std::string(kFormLabels[i]) + "? " + kNoYearsToSave[i]), "form"});
    rows.push_back({13, padded_row(""), "the form's own line end"});
    rows.push_back({14, padded_row(""), "the report's leading line end"});
    rows.push_back({kReportRow, reportRow, "the report stays"});
    rows.push_back({16, padded_row(""), "the prompt's leading line end"});
    rows.push_back({kKeyPromptRow, padded_row(kKeyPrompt), "key prompt"});
    for (int r = 18; r <= kRows; ++r) rows.push_back({r, padded_row(""), "below the prompt"});
    for (const Row& row : rows) EXPECT_EQ(session.row_text(row.row), row.expected) << "row " << row.row << ": " << row.note;

    EXPECT_EQ(e2e::cells_not_coloured(session, 1, kRows, kBrightWhite, kBlue), "") << "the report keeps the cells' colours";
    EXPECT_TRUE(session.cursor_visible());
    EXPECT_EQ(e2e::mode_difference(session.modes_at_start(), session.current_modes()), "");
}

TEST(FatalReport, RedirectedOutputGetsTheReportAndNoKeyPrompt) {
    const std::string path = ::testing::TempDir() + "marquentis-e2e-stdout-" + std::to_string(::getpid()) + ".txt";
    e2e::StartOptions options;
    options.stdoutFile = path;
    PtySession session;
    session.start(kBinary, options);
    // Nothing shows on the terminal to wait for; the keys must not arrive
    // before the program has taken raw mode, or the line discipline would
    // turn each Enter into a line feed.
    ASSERT_TRUE(session.wait_for([&] { return input_is_raw(session); })) << "the program never took the keyboard";
    std::string keys;
    for (const std::string& figure : kNoYearsToSave) keys += figure + "\r";
    session.send(keys);

    const e2e::ProcessEnd end = session.wait_exit();
    EXPECT_TRUE(end.exited_with(1)) << "no key may be needed: " << e2e::describe(end);
    const std::string output = file_contents(path);
    std::remove(path.c_str());
    EXPECT_TRUE(is_division_report(report_line_in(output))) << output;
    EXPECT_EQ(output.find(kKeyPrompt), std::string::npos) << output;
    EXPECT_EQ(e2e::mode_difference(session.modes_at_start(), session.current_modes()), "");
}

// Ctrl-C typed into a figure, and SIGINT from outside (Ctrl-Break), both
// end the run as a break: "*Break*" right after the typed text, the key
// prompt on the next row, exit status 130.
TEST(Break, EndsTheRunFromNumberEntry) {
    struct Row {
        const char* note;
        bool bySignal;
    };
    for (const Row& row : {Row{"Ctrl-C", false}, Row{"SIGINT from outside", true}}) {
        PtySession session;
        session.start(kBinary);
        ASSERT_TRUE(session.wait_for_text(6, 1, std::string(kFormLabels[0]) + "? ")) << row.note;
        session.send("12");
        ASSERT_TRUE(session.wait_for_text(6, 62, "12")) << row.note;
        if (row.bySignal)
            session.send_signal(SIGINT);
        else
            session.send("\x03");
        ASSERT_TRUE(session.wait_for_text(7, 1, kKeyPrompt)) << row.note << ": row 7 '" << session.row_text(7) << "'";
        EXPECT_EQ(session.row_text(6), padded_row(std::string(kFormLabels[0]) + "? 12*Break*")) << row.note;
        ASSERT_TRUE(session.settle()) << row.note << ": ended without a key";
        session.send("k");
        EXPECT_TRUE(session.wait_exit().exited_with(130)) << row.note;
        EXPECT_EQ(e2e::mode_difference(session.modes_at_start(), session.current_modes()), "") << row.note;
    }
}

TEST(StartUp, No87IsEchoedOnceBeforeAnythingElse) {
    const std::string path = ::testing::TempDir() + "marquentis-e2e-no87-" + std::to_string(::getpid()) + ".txt";
    e2e::StartOptions options;
    options.environment = {{"NO87", "hello"}};
    options.stdoutFile = path;
    PtySession session;
    session.start(kBinary, options);
    ASSERT_TRUE(session.wait_for([&] { return input_is_raw(session); })) << "the program never took the keyboard";
    session.send("1\r1\r1\r1\r1\r1\r1\re");
    EXPECT_TRUE(session.wait_exit().exited_with(0));
    const std::string output = file_contents(path);
    std::remove(path.c_str());
    EXPECT_EQ(output.rfind("hello\n", 0), 0u) << "first of all: " << output;
    EXPECT_EQ(output.find("hello", 1), std::string::npos) << "once only: " << output;
}

}  // namespace
