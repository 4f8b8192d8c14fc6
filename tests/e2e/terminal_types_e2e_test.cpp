// A terminal that cannot place the cursor gets no screen: one message on
// standard error, status 2, and not one byte on the terminal.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/e2e/pty_session.hpp"
#include "tests/e2e/scratch_dir.hpp"

namespace {

namespace fs = std::filesystem;

// Runs the program in pseudo-terminal sessions under terminal types without cursor addressing.
// With output on the terminal, it must exit with status 2, explain itself on standard error and
// leave the terminal's modes unchanged; with standard output sent to a file, the same kind of
// terminal must still allow a complete run. Error and output files live in a scratch directory and
// are read after the program has ended.
const std::string kBinary = MARQUENTIS_BINARY;

std::string read_file(const fs::path& path) { return e2e::file_contents(path); }


TEST(TerminalTypes, ATerminalThatCannotPlaceTheCursorIsToldSoAndGetsNothing) {
    e2e::ScratchDir scratch;
    ASSERT_FALSE(scratch.path().empty());
    // A terminfo entry of our own: a glass terminal with a bell and line
    // feeds but no cursor addressing.
    const fs::path source = scratch.path() / "glass.ti";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before tic reads it.
    std::ofstream(source) << "glass|a terminal without cursor addressing,\n\tcols#80, lines#25,\n"
                             "\tbel=^G, cr=\\r, cud1=\\n, ind=\\n,\n";
    const std::string compile = "tic -o '" + (scratch.path() / "terminfo").string() + "' '" + source.string() + "'";
    ASSERT_EQ(std::system(compile.c_str()), 0) << compile;

    struct Row {
        const char* note;
        std::vector<std::pair<std::string, std::string>> environment;
        std::string term;
    };
    // The second entry exists only under the scratch directory, so that row must also set TERMINFO
    // for its type to be found.
    const std::vector<Row> rows = {
        {"TERM=dumb", {{"TERM", "dumb"}}, "dumb"},
        {"an entry without cup", {{"TERM", "glass"}, {"TERMINFO", (scratch.path() / "terminfo").string()}}, "glass"},
    };
    for (const Row& row : rows) {
        e2e::PtySession session;
        e2e::StartOptions options;
        options.environment = row.environment;
        // Standard error goes to a file so that the message cannot count towards the bytes on the
        // terminal, which must stay at zero.
        options.stderrFile = (scratch.path() / "err").string();
        session.start(kBinary, options);
        const e2e::ProcessEnd end = session.wait_exit();
        EXPECT_TRUE(end.exited_with(2)) << row.note << ": " << e2e::describe(end);
        EXPECT_EQ(session.bytes_received(), 0u) << row.note << ": " << session.output();
        const std::string err = read_file(scratch.path() / "err");
        EXPECT_NE(err.find("marquentis: the terminal (TERM=" + row.term + ") cannot place the cursor"), std::string::npos)
            << row.note << ": " << err;
        EXPECT_NE(err.find("standard input or output redirected"), std::string::npos) << row.note << ": " << err;
        EXPECT_EQ(e2e::mode_difference(session.modes_at_start(), session.current_modes()), "") << row.note;
    }
}

// Redirected, the same terminal type is no obstacle: plain text needs no
// cursor.
TEST(TerminalTypes, ADumbTerminalStillGetsThePlainTextMode) {
    e2e::ScratchDir scratch;
    e2e::PtySession session;
    e2e::StartOptions options;
    options.environment = {{"TERM", "dumb"}};
    options.stdoutFile = (scratch.path() / "out").string();
    session.start(kBinary, options);
    // Seven figures, each ended by a carriage return, then E to answer the closing prompt.
    session.send("10\r5\r5\r0\r100\r1\r1\rE");
    EXPECT_TRUE(session.wait_exit().exited_with(0));
    const std::string out = read_file(scratch.path() / "out");
    EXPECT_NE(out.find("(P)rint,  (N)ext  or  (E)nd  ?"), std::string::npos) << out;
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << "no escape sequence in plain text";
}

}  // namespace
