// The transcript of a redirected standard output holds the rows the screen
// holds: a figure long enough to wrap past column 80 gives its first row
// (label, "? " and the first part) and then its continuation rows, exactly
// as a terminal shows them for the same keys, typed or piped in, refused or
// accepted.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/pty_session.hpp"
#include "tests/e2e/scratch_dir.hpp"

namespace {

namespace fs = std::filesystem;
using e2e::PtySession;

const std::string kBinary = MARQUENTIS_BINARY;

std::string trimmed(std::string row) {
    while (!row.empty() && row.back() == ' ') row.pop_back();
    return row;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(trimmed(line));
    return lines;
}

// The transcript's lines from the first figure's to the results prompt's.
std::vector<std::string> form_to_prompt(const std::vector<std::string>& rows) {
    std::size_t first = 0;
    while (first < rows.size() && rows[first].find("Interest Rate") == std::string::npos) ++first;
    std::size_t last = first;
    while (last < rows.size() && rows[last].find("(P)rint") == std::string::npos) ++last;
    if (last == rows.size()) return {};
    return std::vector<std::string>(rows.begin() + static_cast<long>(first), rows.begin() + static_cast<long>(last) + 1);
}

std::string read_file(const fs::path& path) { return e2e::file_contents(path); }


// The keys of one plan whose first figure is `first` (and, when it is
// refused, 10 after it), each line ended by `enter`.
std::string plan_keys(const std::string& first, bool refused, const std::string& enter) {
    std::string keys = first + enter;
    if (refused) keys += "10" + enter;
    for (const char* figure : {"5", "5", "0", "100", "1", "1"}) keys += std::string(figure) + enter;
    return keys;
}

// What the terminal shows for the keys of plan_keys, typed one line at a
// time once the program waits for it: its rows at the results prompt.
std::vector<std::string> screen_rows(const std::string& first, bool refused) {
    PtySession session;
    session.start(kBinary);
    std::vector<std::string> lines = {first};
    if (refused) lines.push_back("10");
    for (const char* figure : {"5", "5", "0", "100", "1", "1"}) lines.push_back(figure);
    for (const std::string& line : lines) {
        if (!session.settle()) {
            ADD_FAILURE() << "no wait before \"" << line << "\":\n" << e2e::screen_text(session);
            return {};
        }
        session.send(line + "\r");
    }
    const auto prompt_shown = [&] {
        for (int row = 1; row <= e2e::kRows; ++row)
            if (session.row_text(row).find("(P)rint") != std::string::npos) return true;
        return false;
    };
    if (!session.wait_for(prompt_shown) || !session.settle()) {
        ADD_FAILURE() << e2e::screen_text(session);
        return {};
    }
    std::vector<std::string> rows;
    for (int row = 1; row <= e2e::kRows; ++row) rows.push_back(trimmed(session.row_text(row)));
    session.send("E");
    session.wait_exit();
    return rows;
}

TEST(TranscriptRows, AWrappedFigureGivesEveryRowTheScreenShows) {
    e2e::ScratchDir scratch;
    ASSERT_FALSE(scratch.path().empty());
    for (const int length : {18, 19, 20, 79, 80, 81, 160, 255}) {
        for (const bool refused : {false, true}) {
            // Zeros and then the figure's value, so that any length reads as
            // 10; a refused one ends in a letter.
            std::string first(static_cast<std::size_t>(length - 2), '0');
            first += refused ? "1x" : "10";
            const std::string note = std::to_string(length) + (refused ? " bytes, refused" : " bytes");
            const std::vector<std::string> rows = screen_rows(first, refused);
            // The transcript holds every row written; the screen only what is
            // left. A refused figure's rows are taken back on the screen (a
            // transcript cannot take back what it wrote), and a figure of
            // many rows scrolls the form's first rows away: there the rows
            // expected are the label and the figure wrapped at column 80 as
            // the screen wraps them, then the screen's rows from the next
            // figure's (or, refused, the line end and "Redo from start") on.
            std::vector<std::string> screen = form_to_prompt(rows);
            if (refused || screen.empty()) {
                const std::string typed = std::string(e2e::kFormLabels[0]) + "? " + first;
                std::vector<std::string> expected;
                for (std::size_t at = 0; at < typed.size(); at += 80) expected.push_back(trimmed(typed.substr(at, 80)));
                if (typed.size() % 80 == 0) expected.push_back("");  // the row the full row's wrap began
                if (refused) expected.push_back("");
                const std::string next = refused ? "Redo from start" : std::string(e2e::kFormLabels[1]);
                const auto from = std::find_if(rows.begin(), rows.end(), [&](const std::string& row) {
                    return row.rfind(trimmed(next), 0) == 0;
                });
                ASSERT_NE(from, rows.end()) << note << ": no \"" << next << "\" on the screen";
                const auto prompt = std::find_if(from, rows.end(), [](const std::string& row) {
                    return row.find("(P)rint") != std::string::npos;
                });
                ASSERT_NE(prompt, rows.end()) << note << ": the screen did not reach the prompt";
                expected.insert(expected.end(), from, prompt + 1);
                screen = expected;
            }

            // Piped in, the transcript to a file.
            const fs::path in = scratch.path() / "in";
            const fs::path piped = scratch.path() / "piped";
            std::ofstream(in) << plan_keys(first, refused, "\n") << "E";
            const std::string command = "'" + kBinary + "' < '" + in.string() + "' > '" + piped.string() + "'";
            ASSERT_EQ(std::system(command.c_str()), 0) << note << ": " << command;
            EXPECT_EQ(form_to_prompt(lines_of(read_file(piped))), screen) << note << ": piped";

            // Typed on the terminal, the transcript to a file.
            const fs::path typed = scratch.path() / "typed";
            PtySession session;
            e2e::StartOptions options;
            options.stdoutFile = typed.string();
            session.start(kBinary, options);
            session.send(plan_keys(first, refused, "\r") + "E");
            EXPECT_TRUE(session.wait_exit().exited_with(0)) << note << ": typed";
            EXPECT_EQ(form_to_prompt(lines_of(read_file(typed))), screen) << note << ": typed";
        }
    }
}

// However the run ends, the transcript's last line has its line end, as
// line-based tools expect.
TEST(TranscriptRows, EndsWithALineEnd) {
    e2e::ScratchDir scratch;
    struct Row {
        const char* note;
        std::string input;
    };
    const std::vector<Row> rows = {
        {"the end key", plan_keys("10", false, "\n") + "E"},
        {"the end of the input at the prompt", plan_keys("10", false, "\n")},
        {"a break while a figure is typed", "10\n5\n\x03"},
        {"the end of the input in a figure", "10\n5"},
    };
    for (const Row& row : rows) {
        const fs::path in = scratch.path() / "in";
        const fs::path out = scratch.path() / "out";
        std::ofstream(in, std::ios::binary) << row.input;
        const std::string command = "'" + kBinary + "' < '" + in.string() + "' > '" + out.string() + "'";
        std::system(command.c_str());
        const std::string text = read_file(out);
        ASSERT_FALSE(text.empty()) << row.note;
        EXPECT_EQ(text.back(), '\n') << row.note << ": the last line has no line end:\n" << text;
    }
}

}  // namespace
