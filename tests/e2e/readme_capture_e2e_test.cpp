// The results screen of the first worked example as a user's terminal shows
// it, written out as text: the README shows this capture (scripts/readme-capture
// puts it there), so what it shows is what the program draws, not what someone
// typed by hand.
//
// The capture goes to the file named by MARQUENTIS_README_CAPTURE, or to
// readme_capture.txt beside the program in the build tree.
// A second test holds the README to the screen the program draws today.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/pty_session.hpp"
#include "tests/worked_example.hpp"

namespace {

using e2e::kPrompt;
using e2e::kPromptRow;
using e2e::kExampleFigures;
using e2e::kRows;
using e2e::PtySession;

constexpr int kFirstResultRow = 14;
constexpr int kResultRows = 5;

// The report's lines 14 to 18 carry the same five results as the screen.
constexpr int kFirstResultLineOfReport = 14;

std::string capture_path() {
    const char* path = std::getenv("MARQUENTIS_README_CAPTURE");
    if (path != nullptr && *path != '\0') return path;
    return (std::filesystem::path(MARQUENTIS_BINARY).parent_path() / "readme_capture.txt").string();
}

std::string without_trailing_blanks(std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// The figure at the end of a result line: the text after the "$" and the blanks.
std::string figure_of(std::string_view line) {
    const std::size_t dollar = line.rfind('$');
    if (dollar == std::string_view::npos) return {};
    const std::string_view field = line.substr(dollar + 1);
    const std::size_t first = field.find_first_not_of(' ');
    return first == std::string_view::npos ? std::string() : without_trailing_blanks(std::string(field.substr(first)));
}

std::vector<std::string> report_lines() {
    std::vector<std::string> lines;
    std::string_view rest = worked_example::kReport;
    for (std::size_t end; (end = rest.find("\r\n")) != std::string_view::npos; rest.remove_prefix(end + 2))
        lines.emplace_back(rest.substr(0, end));
    return lines;
}

// Every row without its trailing blanks, and no blank rows at the bottom:
// the screen as a reader of the README should see it.
std::string readme_text(const PtySession& session) {
    std::vector<std::string> rows;
    for (int row = 1; row <= kRows; ++row) rows.push_back(without_trailing_blanks(session.row_text(row)));
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    std::string text;
    for (const std::string& row : rows) text += row + "\n";
    return text;
}

// The capture in README.md: the lines between the markers' fence lines.
std::string readme_capture() {
    const auto readme = std::filesystem::path(__FILE__).parent_path() / ".." / ".." / "README.md";
    std::ifstream in(readme, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    constexpr std::string_view kBegin = "<!-- results-screen capture: begin (scripts/readme-capture) -->\n```text\n";
    constexpr std::string_view kEnd = "```\n<!-- results-screen capture: end -->";
    const std::size_t begin = all.find(kBegin);
    if (begin == std::string::npos) return {};
    const std::size_t end = all.find(kEnd, begin + kBegin.size());
    if (end == std::string::npos) return {};
    return all.substr(begin + kBegin.size(), end - begin - kBegin.size());
}

// Runs the worked example to its results prompt and leaves the session there;
// fails the test unless the screen shows the worked example's results.
void run_to_results(PtySession& session) {
    session.start(MARQUENTIS_BINARY);
    ASSERT_TRUE(e2e::type_figures(session, kExampleFigures)) << "the form did not ask for every figure";
    ASSERT_TRUE(session.wait_for_text(kPromptRow, 1, kPrompt)) << "no command prompt:\n" << readme_text(session);

    const std::vector<std::string> report = report_lines();
    ASSERT_GE(report.size(), static_cast<std::size_t>(kFirstResultLineOfReport + kResultRows));
    for (int i = 0; i < kResultRows; ++i) {
        const std::string expected = figure_of(report[kFirstResultLineOfReport - 1 + i]);
        ASSERT_EQ(figure_of(session.row_text(kFirstResultRow + i)), expected)
            << "result row " << kFirstResultRow + i << ": " << session.row_text(kFirstResultRow + i);
    }
}

void end_run(PtySession& session) {
    session.send("E");
    EXPECT_TRUE(session.wait_exit().exited_with(0));
}

TEST(ReadmeCapture, ResultsScreenOfTheFirstWorkedExample) {
    PtySession session;
    ASSERT_NO_FATAL_FAILURE(run_to_results(session));

    const std::string path = capture_path();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << readme_text(session);
    out.close();
    EXPECT_TRUE(out) << "could not write the capture to " << path;
    end_run(session);
}

TEST(ReadmeCapture, ReadmeShowsTheScreenAsDrawnToday) {
    PtySession session;
    ASSERT_NO_FATAL_FAILURE(run_to_results(session));
    EXPECT_EQ(readme_capture(), readme_text(session)) << "README.md is out of date: run scripts/readme-capture";
    end_run(session);
}

}  // namespace
