// Run errors and the endings: the fatal report, the key prompt, the closing
// sequence and the exit status.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "console/run/closing.hpp"
#include "console/run_errors.hpp"
#include "fakes.hpp"

namespace {

// Rows are compared without their trailing blanks here.
std::string row_text(const console::TextScreen& screen, int row) { return fakes::trimmed_row(screen, row); }

// An empty view passes too, because there is no foreign character to find, so callers must check
// the length themselves. is_report_line does that with its size test.
bool is_upper_hex(std::string_view s) {
    return s.find_first_not_of("0123456789ABCDEF") == std::string_view::npos;
}

// "<message> in module PLANNER  at address SSSS:OOOO", hex in upper case.
bool is_report_line(std::string_view line, std::string_view message) {
    const std::string head = std::string(message) + " in module PLANNER  at address ";
    // The 9 stands for four digits, a colon and four digits. The length is tested first, which
    // keeps the later substr calls and address[4] inside the view for a line of any length.
    if (line.size() != head.size() + 9 || line.substr(0, head.size()) != head) return false;
    const std::string_view address = line.substr(head.size());
    return is_upper_hex(address.substr(0, 4)) && address[4] == ':' && is_upper_hex(address.substr(5));
}

// Runs an ending the way main does: catch the end, then close the run.
template <typename Ending>
int end_run(fakes::FakeConsole& fc, Ending ending) {
    // Only ProgramEnd is caught. A RunError, which is what a console with errorTrap set throws,
    // would pass through and fail the test as an unexpected exception.
    try {
        ending(fc.console);
    } catch (const console::ProgramEnd&) {
        // The exit status comes from close_run and not from the exception, so nothing is known
        // about the status until the closing sequence has run.
        return console::close_run(fc.console);
    }
    ADD_FAILURE() << "the ending returned";
    // No test expects -1 as a status, so the caller's own comparison fails as well.
    return -1;
}

// Each error of the table reaches the fatal report with its own message;
// any other number is "Unprintable error" there.
TEST(RunErrors, EachErrorReachesTheFatalReportWithItsMessage) {
    // The last two entries, 1 and 255, have no message of their own. They show that the fallback
    // text goes through the same report and still keeps the raised number in errorCode.
    const std::vector<std::pair<std::uint16_t, std::string>> cases = {
        {5, "Illegal function call"}, {6, "Overflow"},          {11, "Division by zero"},
        {13, "Type mismatch"},        {24, "Device timeout"},   {25, "Device fault"},
        {27, "Out of paper"},         {57, "Device I/O error"}, {62, "Input past end of file"},
        {68, "Device unavailable"},   {70, "Permission denied"}, {1, "Unprintable error"},
        {255, "Unprintable error"},
    };
    // Zero is also what errorCode holds while no error has ended the run, as the trap test checks,
    // so it is looked up here and not raised.
    EXPECT_EQ(console::run_error_message(0), "Unprintable error") << "0 is no error of the table";
    for (const auto& [number, message] : cases) {
        fakes::FakeConsole fc;
        // This key answers the closing prompt. Keys in `later` survive the discarding of
        // typed-ahead keys, while keys entered with type() do not.
        fc.keys.later.push_back({'k', 0});
        const int status = end_run(fc, [&](console::Console& c) {
            console::raise_run_error(c, number, console::Site::current());
        });
        EXPECT_EQ(status, 1) << number;
        EXPECT_EQ(fc.console.run.errorCode, number);
        // Screen rows count from 1, so 0 can mean "not found". The loop stops at the first row
        // that matches, wherever the report landed.
        int reportRow = 0;
        for (int row = 1; row <= 25 && !reportRow; ++row)
            if (is_report_line(row_text(fc.console.screen, row), message)) reportRow = row;
        EXPECT_NE(reportRow, 0) << number << ": no \"" << message << "\" report on the screen";
    }
}

TEST(RunErrors, FatalReportOnTheScreenThenTheKeyPrompt) {
    fakes::FakeConsole fc;
    auto& screen = fc.console.screen;
    // The current attribute and every cell start with the same value, which is the one the check
    // at row 15 expects to find once the report has been drawn.
    screen.attribute = 0x1F;
    for (auto& cell : screen.cells) cell = {' ', 0x1F};
    // The report and prompt use rows 14 to 18, which lie inside 6 to 24, so the row numbers
    // checked below are not shifted by scrolling.
    screen.view = {6, 24};
    screen.cursorRow = 14;
    screen.cursorColumn = 1;
    fc.keys.type("ab");  // typed ahead: thrown away by the prompt
    fc.keys.duringPause.push_back({'c', 0});  // typed in the pause: thrown away too
    fc.keys.later.push_back({'k', 0});
    bool discardedBeforeWait = false;
    const int status = end_run(fc, [&](console::Console& c) {
        console::raise_run_error(c, console::kDivisionByZero, console::Site::current());
    });
    // Two keys typed ahead and one typed during the pause make 3. A count of 2 would mean the key
    // from the pause was left to answer the prompt, and 4 that the real answer was thrown away.
    discardedBeforeWait = fc.keys.discarded == 3;
    EXPECT_EQ(status, 1);
    EXPECT_EQ(fc.console.run.errorCode, console::kDivisionByZero);
    // The cursor starts on row 14. The opening line end moves to row 15 for the report, row 16
    // stays blank, the prompt stands on row 17, and its own line end leaves the cursor on row 18.
    EXPECT_EQ(row_text(screen, 14), "") << "the report starts with a line end";
    EXPECT_TRUE(is_report_line(row_text(screen, 15), "Division by zero")) << row_text(screen, 15);
    EXPECT_EQ(row_text(screen, 16), "");
    EXPECT_EQ(row_text(screen, 17), "Hit any key to return to system");
    EXPECT_EQ(screen.at(15, 1).attr, 0x1F) << "cells keep their colours";
    EXPECT_TRUE(discardedBeforeWait) << "keys typed before the prompt do not answer it";
    EXPECT_EQ(fc.keys.pauses, 1) << "the prompt pauses before it waits, watching the keyboard";
    EXPECT_GE(fc.keys.pausedMs, 450) << "about half a second";
    EXPECT_LE(fc.keys.pausedMs, 500);
    EXPECT_EQ(screen.cursorRow, 18) << "the prompt ends its line";
    EXPECT_TRUE(fc.display.last.cursorVisible) << "the screen was restored";
    EXPECT_EQ(fc.streams.out, "") << "nothing went around the screen";
}

TEST(RunErrors, DifferentPlacesGiveDifferentAddresses) {
    // The segment goes into the high half and the offset into the low half of one number, so two
    // addresses compare unequal as soon as either part differs.
    auto address_of = [](const console::Site& site) {
        const auto a = console::code_address(site);
        return (a.segment << 16) | a.offset;
    };
    const console::Site first = console::Site::current();
    const console::Site second = console::Site::current();
    // clang-format off
    const console::Site a = console::Site::current(); const console::Site b = console::Site::current();
    // clang-format on
    EXPECT_NE(address_of(first), address_of(second));
    // Both sites share file, function and line, so the address has to depend on something finer
    // than the line number, such as the column.
    EXPECT_NE(address_of(a), address_of(b)) << "two operations on one line";
}

TEST(RunErrors, RedirectedOutputGetsTheReportAndNoPrompt) {
    // Either stream redirected: the report is written, the prompt left out.
    for (const bool outputRedirected : {true, false}) {
        fakes::FakeConsole fc;
        // Exactly one of the two streams is redirected in each pass, so either one alone must be
        // enough to suppress the prompt.
        fc.streams.stdoutConsole = !outputRedirected;
        fc.streams.stdinConsole = outputRedirected;
        console::start_run(fc.console);
        const int status = end_run(fc, [](console::Console& c) { console::raise_run_error(c, console::kOverflow); });
        EXPECT_EQ(status, 1);
        EXPECT_EQ(fc.keys.pauses, 0) << "no prompt, no pause";
        // Report text is looked for in streams.out only when standard output is the redirected
        // stream. The other pass checks just the status and the missing pause.
        if (outputRedirected) {
            const std::string& out = fc.streams.out;
            // The length is tested first in the && chain, so the substr calls after it never work
            // on a string too short for them. Removing the first and last character leaves the
            // bare report line between its two line ends.
            EXPECT_TRUE(out.size() > 4 && out.substr(0, 1) == "\n" && out.substr(out.size() - 1) == "\n" &&
                        is_report_line(std::string_view(out).substr(1, out.size() - 2), "Overflow"))
                << out;
        }
    }
}

TEST(RunErrors, TheTrapTakesTheErrorInstead) {
    fakes::FakeConsole fc;
    // With the trap set, raise_run_error throws RunError, which carries the number and message,
    // where it would otherwise write the report and throw ProgramEnd.
    fc.console.run.errorTrap = true;
    try {
        console::raise_run_error(fc.console, console::kTypeMismatch);
        ADD_FAILURE() << "returned";
    } catch (const console::RunError& error) {
        EXPECT_EQ(error.number, console::kTypeMismatch);
        EXPECT_EQ(error.message(), "Type mismatch");
    }
    EXPECT_EQ(fc.console.run.errorCode, 0) << "a trapped error does not end the run";
    EXPECT_EQ(fc.display.shows, 0) << "and writes no report";
}

TEST(RunErrors, EndAndBreak) {
    {
        fakes::FakeConsole fc;
        fc.keys.type("x");
        EXPECT_EQ(end_run(fc, console::end_program), 0);
        // The key is still pending, so closing after a normal end neither discards typed-ahead
        // keys nor reads one.
        EXPECT_EQ(fc.keys.pending.size(), 1u) << "the end command shows no prompt";
        EXPECT_TRUE(fc.display.last.cursorVisible);
    }
    {
        fakes::FakeConsole fc;
        auto& screen = fc.console.screen;
        screen.cursorRow = 8;
        screen.cursorColumn = 65;
        fc.keys.type("zz");
        fc.keys.later.push_back({'k', 0});
        const int status = end_run(fc, console::break_program);
        EXPECT_EQ(status, 130);
        // Columns count from 1 and string positions from 0, so column 65 is position 64.
        EXPECT_EQ(row_text(screen, 8).substr(64), "*Break*") << "right after the typed text";
        // The prompt follows on the very next row here, while after a fatal report one blank row
        // separates the two.
        EXPECT_EQ(row_text(screen, 9), "Hit any key to return to system");
    }
}

TEST(RunErrors, StartUpEchoesNo87Once) {
    struct Case {
        const char* note;
        std::optional<std::string> value;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"a value is echoed", "hello", "hello"},
        {"leading blanks are skipped", "  x y", "x y"},
        {"blanks alone count as empty", "   ", ""},
        {"empty", "", ""},
        {"not set", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        fakes::FakeConsole fc;
        // Redirecting standard output sends the echo to streams.out, where it can be compared.
        fc.streams.stdoutConsole = false;
        // Without a value the variable is left out of the environment altogether, which keeps "not
        // set" apart from "set but empty".
        if (c.value) fc.streams.env["NO87"] = *c.value;
        console::start_run(fc.console);
        // An empty value must write nothing, not even a line end. Comparing the whole output also
        // catches an echo that is written twice.
        EXPECT_EQ(fc.streams.out, c.shown.empty() ? "" : c.shown + "\n") << c.note;
    }
}

// Keys that hang up at one step of the key prompt.
class HangingKeys : public fakes::ScriptedKeys {
public:
    enum class Step { Discard, Wait };
    explicit HangingKeys(Step at) : at_(at) {}
    void discard_typed_ahead() override {
        if (at_ == Step::Discard) throw console::InputClosed{};
    }
    // When the hang-up is set for the discard step, this still returns a key.
    console::KeyPress take_key() override {
        if (at_ == Step::Wait) throw console::InputClosed{};
        return {'k', 0};
    }

private:
    Step at_;
};

// A terminal that goes away during the key prompt, at any of its steps, ends
// it quietly: the closing sequence still runs to its end and restores the
// screen, and the run ends with the RunError's status.
TEST(RunErrors, AHangUpDuringTheKeyPromptEndsItQuietly) {
    struct Row {
        const char* note;
        std::optional<HangingKeys::Step> keysHangUp;
        bool displayFails;
    };
    const Row rows[] = {
        {"hang-up while typed-ahead keys are discarded", HangingKeys::Step::Discard, false},
        {"hang-up while the key is awaited", HangingKeys::Step::Wait, false},
        {"the terminal takes no more output", std::nullopt, true},
    };
    for (const Row& row : rows) {
        fakes::FakeConsole fc;
        // The object needs some step even in the display row. The fallback has no effect there,
        // because the next line then picks the ordinary scripted keys.
        HangingKeys hanging(row.keysHangUp.value_or(HangingKeys::Step::Wait));
        // The cast gives both branches the base type, so the reference binds to the chosen object
        // itself and not to a copy.
        console::KeySource& keys = row.keysHangUp ? static_cast<console::KeySource&>(hanging) : fc.keys;
        platform::ToneClock toneClock;
        // This console shares fc's display and streams but has its own keys and screen. The checks
        // below must therefore read console.screen, not fc.console.screen.
        console::Console console(console::Devices{fc.display, keys, fc.speaker, fc.printer, fc.streams, toneClock});
        console::start_run(console);
        // If raise_run_error returned without throwing, the status would stay -1 and the check
        // after the try block would fail.
        int status = -1;
        try {
            console::raise_run_error(console, console::kDivisionByZero);
        } catch (const console::ProgramEnd&) {
            // The report stands; the terminal goes away as the prompt begins.
            if (row.displayFails) fc.display.failFromShow = fc.display.shows;
            // The display starts failing at its present count of shows, so the report drawn
            // earlier is unaffected and only output made while closing fails. No exception from
            // keys or display may leave close_run.
            EXPECT_NO_THROW(status = console::close_run(console)) << row.note;
        }
        EXPECT_EQ(status, 1) << row.note;
        if (!row.displayFails) {
            // On a fresh screen the report stands on row 2 and row 3 is blank, so the prompt is on
            // row 4, the same spacing as in the test that starts on row 14.
            EXPECT_EQ(row_text(console.screen, 4), "Hit any key to return to system") << row.note;
            EXPECT_TRUE(fc.display.last.cursorVisible) << row.note << ": the screen was restored";
        }
    }
}

TEST(RunErrors, AHangUpAndALostOutputEndWithoutAPrompt) {
    struct Row {
        const char* note;
        void (*ending)(console::Console&);
        int status;
    };
    const Row rows[] = {{"hang-up", console::note_hang_up, console::kHangUpStatus},
                        {"standard output lost", console::note_output_lost, console::kRunErrorStatus}};
    for (const Row& row : rows) {
        fakes::FakeConsole fc;
        console::start_run(fc.console);
        // These two functions return to the caller and do not throw ProgramEnd, so close_run is
        // called directly and end_run is not used.
        row.ending(fc.console);
        EXPECT_EQ(console::close_run(fc.console), row.status) << row.note;
        EXPECT_EQ(fc.keys.pauses, 0) << row.note << ": no key prompt";
        // Row 2 is where a fatal report would appear on a fresh screen.
        EXPECT_EQ(fakes::trimmed_row(fc.console.screen, 2), "") << row.note;
        EXPECT_TRUE(fc.display.last.cursorVisible) << row.note << ": the screen was restored";
    }
}

}  // namespace
