// The keyboard poll, key texts, the command loop that reads them, and the
// rules of the run's keys: the end of a redirected input and an outside
// interrupt end the run where they come.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "console/run/closing.hpp"
#include "console/run/key_texts.hpp"
#include "console/keyboard.hpp"
#include "planner/dialogue.hpp"
#include "tests/unit/fakes.hpp"

namespace {

using console::KeyPress;

std::string two(std::uint8_t code) { return std::string{'\0', static_cast<char>(code)}; }

TEST(PollKey, GivesKeyTextsByKeyClass) {
    struct Case {
        const char* note;
        std::vector<KeyPress> waiting;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"no key waiting", {}, ""},
        {"a letter", {{'p', 25}}, "p"},
        {"Enter", {{13, 28}}, "\r"},
        {"Ctrl-C is a byte and no break", {{3, 46}}, "\x03"},
        {"Esc", {{27, 1}}, "\x1b"},
        {"a keypad byte above 127", {{200, 0}}, "\xc8"},
        {"224 without a key code is a typed byte", {{224, 0}}, "\xe0"},
        {"F1", {{0, 59}}, two(59)},
        {"Left", {{0, 75}}, two(75)},
        {"the grey Left key with 224", {{224, 75}}, two(75)},
        {"the grey Del key with 240", {{240, 83}}, two(83)},
        {"F12", {{0, 134}}, two(134)},
        {"Alt-F12", {{0, 140}}, two(140)},
        {"Ctrl-Left", {{0, 115}}, two(115)},
        {"Ctrl-PgUp", {{0, 132}}, two(132)},
        {"Alt-Q", {{0, 16}}, two(16)},
        {"Alt-M", {{0, 50}}, two(50)},
        {"Alt-equals", {{0, 131}}, two(131)},
        {"Ctrl-2", {{0, 3}}, two(3)},
        {"Shift-Tab", {{0, 15}}, two(15)},
        {"Ctrl-Up is dropped", {{0, 141}}, ""},
        {"Alt-Left is dropped", {{0, 155}}, ""},
        {"a key code between the letter rows is dropped", {{0, 26}}, ""},
        {"byte 253 is dropped", {{253, 0}}, ""},
        {"Ctrl-Break alone gives nothing", {console::kCtrlBreak}, ""},
        {"Ctrl-Break is skipped for the next key", {console::kCtrlBreak, {'e', 18}}, "e"},
    };
    for (const Case& c : cases) {
        fakes::FakeConsole f;
        f.keys.pending.assign(c.waiting.begin(), c.waiting.end());
        EXPECT_EQ(console::poll_key(f.console), c.text) << c.note;
    }
}

TEST(PollKey, TakesOneKeyPerPollOldestFirst) {
    fakes::FakeConsole f;
    f.keys.pending = {{'n', 49}, {0, 141}, {'E', 18}};
    EXPECT_EQ(console::poll_key(f.console), "n");
    EXPECT_EQ(console::poll_key(f.console), "") << "a dropped key is taken and gives nothing";
    EXPECT_EQ(console::poll_key(f.console), "E");
    EXPECT_EQ(console::poll_key(f.console), "");
    EXPECT_EQ(f.keys.waits, 0) << "poll_key never waits";
}

// At the results prompt a command is its letter in either case, and only
// that: a two-byte key whose second byte is a command's letter (Alt-F9 is 0
// and "p") or a command's own key code (Alt-P) is a key without a meaning,
// which does nothing here (but sound the low tone).
TEST(CommandLoop, OnlyTheCommandLettersCommand) {
    enum class Effect { Prints, NextPlan, Ends, Nothing };
    struct Case {
        const char* note;
        KeyPress key;
        Effect effect;
    };
    const std::vector<Case> cases = {
        {"P", {'P', 25}, Effect::Prints},
        {"p", {'p', 25}, Effect::Prints},
        {"n", {'n', 49}, Effect::NextPlan},
        {"E", {'E', 18}, Effect::Ends},
        {"e", {'e', 18}, Effect::Ends},
        {"Alt-F9: 0 and a lower-case p", {0, 112}, Effect::Nothing},
        {"Alt-P: the letter's own key code", {0, 25}, Effect::Nothing},
        {"Alt-N", {0, 49}, Effect::Nothing},
        {"Alt-E", {0, 18}, Effect::Nothing},
        {"Alt-E's second byte with 224", {224, 18}, Effect::Nothing},
        {"a byte above 127 that folds to nothing", {0xF0, 0}, Effect::Nothing},
        {"q", {'q', 16}, Effect::Nothing},
    };
    for (const Case& c : cases) {
        fakes::FakeConsole f;
        console::start_run(f.console);
        f.keys.type("10\r5\r5\r0\r100\r1\r1\r");
        f.keys.later.push_back(c.key);
        // Then E ends the run at the prompt; in the next plan's form it would
        // be typed into the first figure and the script would run out.
        f.keys.later.push_back(KeyPress{'E', 18});
        bool ended = false;
        try {
            planner::run_dialogue(f.console);
        } catch (const console::ProgramEnd&) {
            ended = true;
        } catch (const std::runtime_error&) {
        }
        const bool printed = !f.printer.bytes.empty();
        EXPECT_EQ(printed, c.effect == Effect::Prints) << c.note;
        EXPECT_EQ(ended, c.effect != Effect::NextPlan) << c.note;
    }
}

// The command loop: keys that arrive while nothing waits are waited for,
// not spun for; commands act in either case; the others do nothing here.
TEST(CommandLoop, WaitsForKeysAndActsOnCommandsInEitherCase) {
    fakes::FakeConsole f;
    console::start_run(f.console);
    f.keys.type("10\r5\r5\r0\r100\r1\r1\r");
    for (const KeyPress key : {KeyPress{0, 59}, KeyPress{13, 28}, console::kCtrlBreak, KeyPress{'n', 49}})
        f.keys.later.push_back(key);
    f.keys.later.push_back(KeyPress{'1', 2});
    EXPECT_THROW(planner::run_dialogue(f.console), std::runtime_error) << "the script ends in the next form";
    EXPECT_GE(f.keys.waits, 4) << "each key after the prompt was waited for";
    EXPECT_EQ(f.display.text(6).substr(56, 6), "=  ? 1") << "n cleared the view and started the next plan";

    fakes::FakeConsole g;
    console::start_run(g.console);
    g.keys.type("10\r5\r5\r0\r100\r1\r1\r");
    g.keys.later.push_back(KeyPress{'e', 18});
    EXPECT_THROW(planner::run_dialogue(g.console), console::ProgramEnd);
    EXPECT_EQ(g.console.run.errorCode, 0);
    EXPECT_EQ(console::close_run(g.console), 0);
    EXPECT_EQ(g.display.text(6), std::string(80, ' ')) << "e cleared the screen";
}

TEST(ConsoleKeys, TheEndOfInputEndsTheRunWhereItComes) {
    {
        fakes::StreamConsole sc("");
        sc.console.run.lineEntry = true;  // the line editor takes a line
        try {
            sc.runKeys.take_key();
            ADD_FAILURE() << "number entry went on";
        } catch (const console::ProgramEnd&) {
        }
        EXPECT_EQ(sc.console.run.errorCode, console::kInputPastEndOfFile);
        EXPECT_NE(sc.fc.streams.out.find("\nInput past end of file in module "), std::string::npos)
            << sc.fc.streams.out;
    }
    {
        fakes::StreamConsole sc("");
        EXPECT_THROW(sc.runKeys.take_key(), console::ProgramEnd) << "at the results prompt";
        EXPECT_EQ(sc.console.run.errorCode, 0) << "ends as the end command does";
        EXPECT_EQ(sc.fc.streams.out, "");
    }
}

TEST(ConsoleKeys, AnOutsideInterruptBreaksAtTheResultsPromptAndReachesTheEditorInEntry) {
    {
        fakes::StreamConsole sc("P");
        sc.fc.streams.interruptAt = 0;
        EXPECT_THROW(sc.runKeys.take_key(), console::ProgramEnd);
        EXPECT_EQ(sc.console.run.errorCode, console::kBreakMark);
        EXPECT_EQ(sc.fc.streams.out, "*Break*");
    }
    {
        fakes::StreamConsole sc("");
        sc.fc.streams.interruptAt = 0;
        sc.console.run.lineEntry = true;
        EXPECT_EQ(sc.runKeys.take_key(), console::kCtrlBreak) << "the editor breaks after the typed text";
    }
}

// The same during a pause (a tone's wait, the bell's): at the results
// prompt the run breaks there and then, before any key typed ahead; in
// number entry the pause ends and the editor gets Ctrl-Break first.
TEST(ConsoleKeys, AnOutsideInterruptDuringAPauseBreaksAtTheResultsPromptAndIsTheNextKeyInEntry) {
    const auto soon = [] { return std::chrono::steady_clock::now() + std::chrono::seconds(30); };
    {
        fakes::StreamConsole sc("xx");
        ASSERT_TRUE(sc.runKeys.key_waiting());
        sc.fc.streams.interruptInPause = true;
        EXPECT_THROW(sc.runKeys.pause_until(soon()), console::ProgramEnd);
        EXPECT_EQ(sc.console.run.errorCode, console::kBreakMark);
        EXPECT_EQ(sc.fc.streams.out, "*Break*");
    }
    {
        fakes::StreamConsole sc("12");
        sc.console.run.lineEntry = true;
        ASSERT_TRUE(sc.runKeys.key_waiting());
        sc.fc.streams.interruptInPause = true;
        EXPECT_EQ(sc.runKeys.pause_until(soon()), console::Paused::Interrupted);
        EXPECT_EQ(sc.console.run.errorCode, 0) << "nothing ended yet";
        EXPECT_EQ(sc.runKeys.take_key(), console::kCtrlBreak) << "before the keys read ahead";
        EXPECT_EQ(sc.runKeys.take_key(), (console::KeyPress{'1', 0}));
    }
}

}  // namespace
