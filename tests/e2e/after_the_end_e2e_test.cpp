// What the shell finds after E: its next output starts at the top-left of
// what the terminal shows, on a clean row, at 25 rows and at 24, where the
// grid's first row is not shown.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/pty_session.hpp"

namespace {

using e2e::PtySession;

const std::string kBinary = MARQUENTIS_BINARY;
constexpr std::string_view kShellPrompt = "after$ ";

TEST(AfterTheEnd, TheShellGoesOnAtTheTopLeftOfTheTerminal) {
    for (const int rows : {25, 24}) {
        PtySession session(rows, 80);
        // A shell line after the program, as an interactive shell's prompt.
        session.start_command({"/bin/sh", "-c", "'" + kBinary + "'; printf '" + std::string(kShellPrompt) + "'"});
        // On 24 rows every grid row stands one row higher.
        const int shift = rows == 24 ? 1 : 0;
        ASSERT_TRUE(e2e::type_figures(session, e2e::kExampleFigures, e2e::kFormTop - shift)) << rows << " rows";
        ASSERT_TRUE(session.wait_for_text(e2e::kPromptRow - shift, 1, e2e::kPrompt)) << rows << " rows";
        session.send("E");
        ASSERT_TRUE(session.wait_for_text(1, 1, kShellPrompt))
            << rows << " rows: the shell's output is not at the top-left:\n" << e2e::screen_text(session);
        EXPECT_EQ(session.row_text(1), e2e::padded_row(kShellPrompt)) << rows << " rows: a clean first row";
        for (int row = 2; row <= rows; ++row)
            EXPECT_EQ(session.row_text(row), std::string(80, ' ')) << rows << " rows: row " << row;
        EXPECT_EQ(session.cursor_row(), 1) << rows << " rows";
        EXPECT_EQ(session.cursor_column(), static_cast<int>(kShellPrompt.size()) + 1) << rows << " rows";
        EXPECT_TRUE(session.wait_exit().exited_with(0)) << rows << " rows";
    }
}

}  // namespace
