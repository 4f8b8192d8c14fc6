// The keyboard poll, key texts, and the command loop that reads them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

TEST(KeyTexts, UpperCaseAndEquality) {
    EXPECT_EQ(console::upper_case("pne"), "PNE");
    EXPECT_EQ(console::upper_case("az{@`"), "AZ{@`") << "only a to z fold";
    EXPECT_EQ(console::upper_case("\xe0\xff\x80"), "\xe0\xff\x80");
    EXPECT_EQ(console::upper_case(two(115)), two(83)) << "Ctrl-Left's second byte folds and still matches nothing";
    EXPECT_EQ(console::upper_case(""), "");

    struct Case {
        const char* note;
        std::string a, b;
        bool equal;
    };
    const std::vector<Case> cases = {
        {"empty equals empty", "", "", true},
        {"empty is not a key", "", "P", false},
        {"same byte", "P", "P", true},
        {"case matters", "p", "P", false},
        {"a two-byte text beginning with P", "P\x01", "P", false},
        {"a two-byte key text is not empty", two(59), "", false},
        {"zero bytes compare too", two(59), two(60), false},
    };
    for (const Case& c : cases) EXPECT_EQ(console::texts_equal(c.a, c.b), c.equal) << c.note;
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
    EXPECT_EQ(g.display.text(6), std::string(80, ' ')) << "e cleared the screen";
}

}  // namespace
