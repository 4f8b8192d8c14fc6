// The line editor over a fake screen and key source: what each key does to
// the line, the cursor and the mode, what the screen shows, and the bell.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "console/run/line_editor.hpp"
#include "console/run/output.hpp"
#include "tests/unit/fakes.hpp"

namespace {

using console::CursorShape;
using console::KeyPress;

// A KeyPress pairs the byte a key gives with its key code. These keys carry both, while ctrl('I')
// gives byte 9 with code 0 and is still expected to act as kTab does.
constexpr KeyPress kEnter{13, 28}, kBackspace{8, 14}, kTab{9, 15}, kEsc{27, 1};
// Extended keys give byte 0, so only the code tells them apart. The form with byte 224 is written
// out in the row that tests it.
constexpr KeyPress ext(std::uint8_t code) { return KeyPress{0, code}; }
constexpr KeyPress kLeft = ext(75), kRight = ext(77), kHome = ext(71), kEnd = ext(79), kIns = ext(82),
                   kDel = ext(83), kCtrlLeft = ext(115), kCtrlRight = ext(116), kCtrlEnd = ext(117), kUp = ext(72),
                   kPgUp = ext(73), kF1 = ext(59), kF12 = ext(134), kCtrlUp = ext(141), kAltX = ext(45);
// Control bytes lie 64 below their letters: 'C' is 67, so ctrl('C') is byte 3, and '\\', ']', '^'
// and '_' give 28 to 31. The key code stays 0.
constexpr KeyPress ctrl(char letter) { return KeyPress{static_cast<std::uint8_t>(letter - '@'), 0}; }

// Keys arrive in bursts: the keys of one burst are all waiting at once (typed
// ahead); the next burst comes only when the editor waits. When the script
// is over, the editor's state is noted and Enter ends the line.
class BurstKeys : public console::KeySource {
public:
    // Only the rest of the current burst counts as waiting. Queued bursts stay out of sight, so
    // the editor sees a pause between one burst and the next.
    bool key_waiting() override { return !pending.empty(); }
    KeyPress take_key() override {
        // With nothing pending, the editor has come to a real wait, and only here is the next
        // burst loaded. A burst must hold at least one key, because front() below is called on
        // whatever was loaded.
        if (pending.empty()) {
            if (bursts.empty()) {
                // The note is taken before Enter is handed over, so it shows the editor as it
                // waits and not as it leaves the line.
                if (atEnd) atEnd();
                return kEnter;
            }
            pending.assign(bursts.front().begin(), bursts.front().end());
            bursts.pop_front();
        }
        const KeyPress key = pending.front();
        pending.pop_front();
        return key;
    }
    // Drops what is left of the current burst only; bursts still queued arrive later as scripted.
    void discard_typed_ahead() override { pending.clear(); }
    // Waits through the shared fake and reports the pause as over, whatever keys are queued.
    console::Paused pause_until(std::optional<std::chrono::steady_clock::time_point> deadline, int wake) override {
        fakes::pause_for_real(deadline, wake);
        return console::Paused::Over;
    }

    std::deque<std::vector<KeyPress>> bursts;
    std::deque<KeyPress> pending;
    std::function<void()> atEnd;
};

// Each key of the text in its own burst.
void each(BurstKeys& keys, std::string_view text) {
    // The loop variable is unsigned so that a byte such as 0xFD arrives as 253. A plain char may
    // be signed, and a negative value has no place in a key's byte.
    for (unsigned char c : text) keys.bursts.push_back({KeyPress{c, 0}});
}
void each(BurstKeys& keys, std::initializer_list<KeyPress> list) {
    for (KeyPress key : list) keys.bursts.push_back({key});
}
// The whole text becomes one burst, so key_waiting() stays true until its last byte is taken, as
// in a paste. The text must not be empty, since take_key() needs a key in each burst it loads.
void burst(BurstKeys& keys, std::string_view text) {
    std::vector<KeyPress> group;
    for (unsigned char c : text) group.push_back(KeyPress{c, 0});
    keys.bursts.push_back(group);
}

// Row 6 is the top of the viewport that Editor sets, so a line begun here has 18 rows below it
// before anything scrolls.
constexpr int kRow = 6;
// Columns 62 to 80 leave 19 cells on the first row, so the 20th byte of a line is the first one on
// the next row.
constexpr int kColumn = 62;

// One console on fake devices, used for one line: fill keys, call run(), then read the noted
// fields. The constructor stores a lambda that holds this, so an Editor must stay where it was
// built.
struct Editor {
    Editor(int row = kRow, int column = kColumn) {
        console::start_run(console);
        console::set_view(console, 6, 24);
        console.screen.cursorRow = row;
        console.screen.cursorColumn = column;
        startRow = row;
        startColumn = column;
        keys.atEnd = [this] {
            const console::TextScreen& screen = console.screen;
            // Turns the screen position back into an index in the line. From row 6, column 62, a
            // cursor at row 7, column 2 gives 80 + 2 - 62 = 20. The start row is not moved along
            // when the viewport scrolls, so the number holds only for lines that stay in place.
            cursorIndex = (screen.cursorRow - startRow) * 80 + screen.cursorColumn - startColumn;
            // The mode is read from the cursor last sent to the display, not from the editor's own
            // state. That also checks that the editor shows the cursor before it waits.
            insertMode = display.last.cursorShape == CursorShape::HalfBlock;
            cursorShown = display.last.cursorVisible;
        };
    }
    std::string run() { return console::read_line(console); }
    std::string row(int r) { return display.text(r); }

    fakes::RecordingDisplay display;
    BurstKeys keys;
    fakes::RecordingSpeaker speaker;
    fakes::RecordingPrinter printer;
    fakes::MemoryStreams streams;
    platform::ToneClock toneClock;
    // Members are built in the order of their declaration and this initialiser names the six
    // devices above, so console must stay below them.
    console::Console console{console::Devices{display, keys, speaker, printer, streams, toneClock}};
    int startRow, startColumn;
    // No index is ever -1, so a run in which atEnd was not called cannot pass for a cursor at the
    // start.
    int cursorIndex = -1;
    bool insertMode = false;
    bool cursorShown = false;
};

// One script and what it should leave behind. The cursor and the mode are those noted when the
// script ran out, before the closing Enter; the bells are counted over the whole run.
struct Row {
    const char* note;
    std::function<void(BurstKeys&)> script;
    std::string line;
    int cursorIndex;
    bool insertMode;
    int bells;
};

void expect_rows(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        // A new Editor for each row keeps the bell count, the mode and the screen of one script
        // out of the next.
        Editor editor;
        row.script(editor.keys);
        // run() has to come first, because the fields checked below are filled in by atEnd while
        // it reads the line.
        EXPECT_EQ(editor.run(), row.line) << row.note;
        EXPECT_EQ(editor.cursorIndex, row.cursorIndex) << row.note;
        EXPECT_EQ(editor.insertMode, row.insertMode) << row.note;
        EXPECT_EQ(editor.display.bells, row.bells) << row.note;
        EXPECT_TRUE(editor.cursorShown) << row.note << ": the cursor shows while the editor waits";
    }
}

// Keys come one to a burst here, so each is handled before the next is there. In "12 345" the 4
// has index 4, and word left goes to 3, the start of 345. In "ab.,cd  " word left from 8 first
// passes the two blanks, then cd, and stops at 4.
TEST(LineEditor, EditingKeys) {
    // Tab fills up to the next multiple of 8: 3 blanks from index 5, but 8 from index 8. In
    // overwrite mode it replaces bytes, so from index 1 of "123456789" the 7 blanks leave only the
    // 1 and the 9. Byte 224 is text when its key code is 0 and an extended key otherwise. The
    // literal "1\xfd" "2" is split because a hex escape would take the 2 as another digit.
    expect_rows({
        {"typing", [](BurstKeys& k) { each(k, "123"); }, "123", 3, false, 0},
        {"overwrite at the start", [](BurstKeys& k) { each(k, "123"); each(k, {kHome}); each(k, "9"); }, "923", 1, false, 0},
        {"Ins inserts", [](BurstKeys& k) { each(k, "123"); each(k, {kHome, kIns}); each(k, "9"); }, "9123", 1, true, 0},
        {"Ins twice is overwrite again", [](BurstKeys& k) { each(k, {kIns, kIns}); }, "", 0, false, 0},
        {"Ctrl-R is Ins", [](BurstKeys& k) { each(k, {ctrl('R')}); }, "", 0, true, 0},
        {"Backspace deletes left", [](BurstKeys& k) { each(k, "123"); each(k, {kLeft, kBackspace}); }, "13", 1, false, 0},
        {"Backspace at 0 deletes under", [](BurstKeys& k) { each(k, "123"); each(k, {kHome, kBackspace}); }, "23", 0, false, 0},
        {"Backspace on an empty line", [](BurstKeys& k) { each(k, {kBackspace}); }, "", 0, false, 0},
        {"Del deletes under", [](BurstKeys& k) { each(k, "123"); each(k, {kHome, kDel}); }, "23", 0, false, 0},
        {"Del at the end", [](BurstKeys& k) { each(k, "12"); each(k, {kDel}); }, "12", 2, false, 0},
        {"Backspace, Del, Tab keep insert mode",
         [](BurstKeys& k) { each(k, "1234"); each(k, {kHome, kIns, kDel, kRight}); }, "234", 1, false, 0},
        {"Del keeps insert mode", [](BurstKeys& k) { each(k, "1234"); each(k, {kLeft, kIns, kDel, kBackspace, kTab}); },
         "12      ", 8, true, 0},
        {"Left at 0", [](BurstKeys& k) { each(k, {kLeft}); }, "", 0, false, 0},
        {"Left ends insert mode", [](BurstKeys& k) { each(k, "1"); each(k, {kIns, kLeft}); }, "1", 0, false, 0},
        {"Right at the end types a blank", [](BurstKeys& k) { each(k, "1"); each(k, {kRight}); }, "1 ", 2, false, 0},
        {"Right inside the line", [](BurstKeys& k) { each(k, "12"); each(k, {kHome, kRight}); }, "12", 1, false, 0},
        {"Home and End", [](BurstKeys& k) { each(k, "123"); each(k, {kHome, kEnd}); }, "123", 3, false, 0},
        {"Ctrl-] Ctrl-\\ Ctrl-K Ctrl-N",
         [](BurstKeys& k) { each(k, "123"); each(k, {ctrl('K'), ctrl('\\'), ctrl('\\'), ctrl(']')}); }, "123", 1, false, 0},
        {"Ctrl-N is End", [](BurstKeys& k) { each(k, "123"); each(k, {ctrl('K'), ctrl('N')}); }, "123", 3, false, 0},
        {"word left from the 4 of 12 345",
         [](BurstKeys& k) { each(k, "12 345"); each(k, {kLeft, kLeft, kCtrlLeft}); }, "12 345", 3, false, 0},
        {"word right from the 1 of 12 345", [](BurstKeys& k) { each(k, "12 345"); each(k, {kHome, kCtrlRight}); },
         "12 345", 3, false, 0},
        {"word moves by Ctrl-B and Ctrl-F to the ends",
         [](BurstKeys& k) { each(k, "12 345"); each(k, {ctrl('B'), ctrl('B'), ctrl('B'), ctrl('F'), ctrl('F')}); },
         "12 345", 6, false, 0},
        {"word left skips non-word bytes first", [](BurstKeys& k) { each(k, "ab.,cd  "); each(k, {kCtrlLeft}); },
         "ab.,cd  ", 4, false, 0},
        {"Ctrl-End erases to the end", [](BurstKeys& k) { each(k, "12345"); each(k, {kHome, kRight, kRight, kCtrlEnd}); },
         "12", 2, false, 0},
        {"Ctrl-E is Ctrl-End", [](BurstKeys& k) { each(k, "12345"); each(k, {kLeft, ctrl('E')}); }, "1234", 4, false, 0},
        {"Esc erases the line", [](BurstKeys& k) { each(k, "123"); each(k, {kIns, kEsc}); }, "", 0, false, 0},
        {"Ctrl-U is Esc", [](BurstKeys& k) { each(k, "123"); each(k, {ctrl('U')}); }, "", 0, false, 0},
        {"Tab at 0 gives 8 blanks", [](BurstKeys& k) { each(k, {kTab}); }, "        ", 8, false, 0},
        {"Tab at 5 gives 3", [](BurstKeys& k) { each(k, "12345"); each(k, {kTab}); }, "12345   ", 8, false, 0},
        {"Tab at 8 gives 8", [](BurstKeys& k) { each(k, "12345678"); each(k, {ctrl('I')}); }, "12345678        ", 16, false, 0},
        {"Tab overwrites", [](BurstKeys& k) { each(k, "123456789"); each(k, {kHome, kRight, kTab}); }, "1       9", 8, false, 0},
        {"Tab inserts in insert mode", [](BurstKeys& k) { each(k, "ab"); each(k, {kHome, kIns, kTab}); },
         "        ab", 8, true, 0},
        {"Ctrl-Enter does nothing but end insert mode", [](BurstKeys& k) { each(k, "1"); each(k, {kIns, ctrl('J')}); },
         "1", 1, false, 0},
        {"Ctrl-A and other typed control bytes go into the line",
         [](BurstKeys& k) { each(k, {ctrl('A'), ctrl('D'), ctrl('O'), ctrl('Z')}); }, "\x01\x04\x0f\x1a", 4, false, 0},
        {"bytes above 127 are typed, 224 without a key code too",
         [](BurstKeys& k) { each(k, {KeyPress{130, 0}, KeyPress{224, 0}, KeyPress{255, 0}}); }, "\x82\xe0\xff", 3, false, 0},
        {"byte 253 is lost", [](BurstKeys& k) { each(k, "1\xfd" "2"); }, "12", 2, false, 0},
        {"F1 and F12 are ignored silently", [](BurstKeys& k) { each(k, {kF1, kF12}); }, "", 0, false, 0},
        {"an extended key without a key text is ignored", [](BurstKeys& k) { each(k, {kCtrlUp, ext(200)}); }, "", 0, false, 0},
        {"Up, PgUp, Alt-x, Ctrl-G, Ctrl-L ring", [](BurstKeys& k) { each(k, {kUp, kPgUp, kAltX, ctrl('G'), ctrl('L')}); },
         "", 0, false, 5},
        {"the grey Up key with 224 rings", [](BurstKeys& k) { each(k, {KeyPress{224, 72}}); }, "", 0, false, 1},
        {"Ctrl-^ and Ctrl-_ ring and keep insert mode", [](BurstKeys& k) { each(k, {kIns, ctrl('^'), ctrl('_')}); }, "", 0,
         true, 2},
    });
}

// The limit is on the length after the edit, so overwriting inside a full line passes while
// inserting there rings. A refused key or group places nothing and leaves the cursor alone.
TEST(LineEditor, The255ByteLimit) {
    const std::string full(255, '7');
    // Tab at 250 needs 6 blanks and would reach 256, so none is placed; at 247 it needs one and
    // ends at 248. Typed-ahead bytes are taken in groups of 16: after 245 bytes the first group of
    // a 20-byte burst would reach 261 and is refused, and the last 4 still fit, giving 249.
    expect_rows({
        {"the 256th byte rings", [&](BurstKeys& k) { each(k, full + "8"); }, full, 255, false, 1},
        {"overwriting at the limit is fine", [&](BurstKeys& k) { each(k, full); each(k, {kHome}); each(k, "8"); },
         "8" + full.substr(1), 1, false, 0},
        {"inserting at the limit rings", [&](BurstKeys& k) { each(k, full); each(k, {kHome, kIns}); each(k, "8"); }, full, 0,
         true, 1},
        {"Right at the end of a full line rings", [&](BurstKeys& k) { each(k, full); each(k, {kRight}); }, full, 255, false, 1},
        {"Tab whose blanks do not all fit is refused whole",
         [&](BurstKeys& k) { each(k, full.substr(0, 250)); each(k, {kTab}); }, full.substr(0, 250), 250, false, 1},
        {"Tab whose one blank fits", [&](BurstKeys& k) { each(k, full.substr(0, 247)); each(k, {kTab}); },
         full.substr(0, 247) + " ", 248, false, 0},
        {"a typed-ahead group that passes the limit is refused whole, the rest placed",
         [&](BurstKeys& k) { each(k, full.substr(0, 245)); burst(k, std::string(20, '8')); },
         full.substr(0, 245) + "8888", 249, false, 1},
        {"a 255-byte paste fits exactly", [&](BurstKeys& k) { burst(k, full); }, full, 255, false, 0},
        // 15 groups of 16 fit; the next three would pass 255; the last 12 fit.
        {"a 300-byte paste rings once per refused group",
         [&](BurstKeys& k) { burst(k, std::string(300, '5')); }, std::string(252, '5'), 252, false, 3},
    });
}

TEST(LineEditor, KeysTypedAheadReachTheDisplayInOneUpdate) {
    Editor editor;
    burst(editor.keys, std::string(40, '4'));
    burst(editor.keys, "5");
    int showsAtBurst = -1;
    // This replaces the note set by the constructor, so cursorIndex and the other fields keep
    // their starting values in this test.
    editor.keys.atEnd = [&] { showsAtBurst = editor.display.shows; };
    // Taken after construction, so that anything shown while the run and the viewport were set up
    // is not counted.
    const int before = editor.display.shows;
    EXPECT_EQ(editor.run(), std::string(40, '4') + "5");
    // One update for every key would make 42: the first wait and one after each of the 41 bytes.
    EXPECT_EQ(showsAtBurst - before, 3) << "the first wait, the 40 bytes, the one after them";
}

TEST(LineEditor, TheLineOnTheScreen) {
    {
        Editor editor;
        each(editor.keys, std::string(20, '1'));
        editor.run();
        // Columns count from 1 and string positions from 0, so substr(61) begins at column 62.
        EXPECT_EQ(editor.row(6).substr(61), std::string(19, '1')) << "typing starts at column 62";
        EXPECT_EQ(editor.row(7).substr(0, 2), "1 ") << "the 20th byte goes to column 1 of the next row";
    }
    {
        Editor editor;
        each(editor.keys, "12345");
        each(editor.keys, {kEsc});
        editor.run();
        EXPECT_EQ(editor.row(6).substr(61), std::string(19, ' ')) << "Esc blanks the line";
        // Enter leaves the cursor where editing had put it, so it can still be checked after
        // run().
        EXPECT_EQ(editor.console.screen.cursorColumn, 62);
    }
    {
        Editor editor;
        each(editor.keys, "12345");
        each(editor.keys, {kHome, kRight, kCtrlEnd});
        editor.run();
        EXPECT_EQ(editor.row(6).substr(61, 6), "1     ") << "Ctrl-End blanks to the old end";
        EXPECT_EQ(editor.console.screen.cursorColumn, 63);
    }
    {
        Editor editor;
        // Nineteen bytes fill the first row exactly, so one inserted byte must carry the last of
        // them over the row's end.
        each(editor.keys, std::string(19, 'a'));
        each(editor.keys, {kHome, kIns});
        each(editor.keys, "b");
        editor.run();
        EXPECT_EQ(editor.row(6).substr(61), "b" + std::string(18, 'a'));
        EXPECT_EQ(editor.row(7).substr(0, 2), "a ") << "an insert pushes the last byte onto the next row";
        EXPECT_EQ(editor.console.screen.cursorRow, 6);
        EXPECT_EQ(editor.console.screen.cursorColumn, 63);
    }
    {
        Editor editor;
        each(editor.keys, {ctrl('A'), KeyPress{200, 0}});
        editor.run();
        EXPECT_EQ(editor.console.screen.at(6, 62).ch, 1) << "a control byte is a cell like any other";
        EXPECT_EQ(editor.console.screen.at(6, 63).ch, 200);
    }
}

// Row 24 is the viewport's bottom. The 19th byte lands in column 80 and the cursor must go on to
// the next row without waiting for a 20th, which scrolls the viewport by one row and moves the
// line's start from row 24 to row 23.
TEST(LineEditor, ALineEndingInColumn80MovesTheCursorOnAtOnce) {
    {
        Editor editor(24, kColumn);
        // A mark to the left of the entry shows that the whole row moved, not only the typed
        // bytes.
        editor.console.screen.at(24, 1).ch = 'L';
        each(editor.keys, std::string(19, '9'));
        editor.run();
        EXPECT_EQ(editor.row(23).substr(0, 1), "L") << "the entry's row scrolled up";
        EXPECT_EQ(editor.row(23).substr(61), std::string(19, '9'));
        EXPECT_EQ(editor.row(24), std::string(80, ' '));
        EXPECT_EQ(editor.console.screen.cursorRow, 24);
        EXPECT_EQ(editor.console.screen.cursorColumn, 1);
        EXPECT_EQ(editor.row(5), std::string(80, ' ')) << "rows above the viewport do not move";
    }
    {
        Editor editor(24, kColumn);
        each(editor.keys, std::string(19, '9'));
        // Home must find the start on row 23, where the scroll took it. Backspace at index 0 then
        // deletes the byte under the cursor, and the shorter line is not scrolled back down.
        each(editor.keys, {kHome, kBackspace});
        editor.run();
        EXPECT_EQ(editor.row(23).substr(61), std::string(18, '9') + " ") << "the line shrinks where it stands";
        EXPECT_EQ(editor.console.screen.cursorRow, 23);
        EXPECT_EQ(editor.console.screen.cursorColumn, 62);
    }
    {
        // Column 81 stands for a cursor that has passed column 80 but has not yet moved to the
        // next row.
        Editor editor(10, 81);
        each(editor.keys, "5");
        editor.run();
        EXPECT_EQ(editor.row(11).substr(0, 2), "5 ") << "a cursor waiting to wrap starts the line on the next row";
    }
}

// From column 62, 100 bytes take 19 cells, a full row and one cell more: three rows in a viewport
// of one. The start of the line is therefore above the viewport when Home and Del ask for it.
TEST(LineEditor, ALineLongerThanItsViewportNeverWritesAboveIt) {
    Editor editor(24, kColumn);
    editor.console.screen.view = console::TextViewport{24, 24};
    // Row 23 lies just above the viewport, and filling it with a letter that is not typed makes a
    // stray write visible.
    for (int c = 1; c <= 80; ++c) editor.console.screen.at(23, c).ch = 'B';
    burst(editor.keys, std::string(100, '7'));
    each(editor.keys, {kHome, kDel});
    EXPECT_EQ(editor.run(), std::string(99, '7'));
    EXPECT_EQ(editor.row(23), std::string(80, 'B'));
    EXPECT_EQ(editor.console.screen.cursorRow, 24);
}

// Row 25 lies below the viewport, so showing the key row does not disturb the line. The first part
// looks from within atEnd, while the editor still waits; the second checks that another Ctrl-T
// blanks the row.
TEST(LineEditor, CtrlTShowsAndTakesAwayTheKeyRow) {
    Editor editor;
    each(editor.keys, {ctrl('T')});
    editor.keys.atEnd = [&] {
        EXPECT_TRUE(editor.console.screen.keyRowShown);
        EXPECT_EQ(editor.row(25).substr(0, 18), "1       2       3 ");
    };
    editor.run();
    Editor again;
    each(again.keys, {ctrl('T'), ctrl('T')});
    again.run();
    EXPECT_FALSE(again.console.screen.keyRowShown);
    EXPECT_EQ(again.row(25), std::string(80, ' '));
}

// The cursor stands on the 1 when the break comes. Without the move to the end, the break text
// would cover the typed 123.
TEST(LineEditor, BreakMovesTheCursorToTheEndFirst) {
    for (KeyPress breakKey : {ctrl('C'), console::kCtrlBreak}) {
        Editor editor;
        each(editor.keys, "123");
        each(editor.keys, {kHome, breakKey});
        EXPECT_THROW(editor.run(), console::ProgramEnd);
        // row() reads the display and not the console's screen, so what was written before the
        // throw has to be presented first.
        console::present(editor.console);
        EXPECT_EQ(editor.row(6).substr(61, 11), "123*Break* ");
        EXPECT_EQ(editor.console.run.errorCode, console::kBreakMark);
    }
}

TEST(LineEditor, TypedBytesBeforeABreakAreKept) {
    Editor editor;
    // All three keys are waiting at once, so the editor meets the break while 4 and 2 may still be
    // held for a group. They must be on the line before the break ends the run.
    editor.keys.bursts.push_back({KeyPress{'4', 0}, KeyPress{'2', 0}, ctrl('C')});
    EXPECT_THROW(editor.run(), console::ProgramEnd);
    console::present(editor.console);
    EXPECT_EQ(editor.row(6).substr(61, 9), "42*Break*");
}

TEST(LineEditor, CursorShapeFollowsTheMode) {
    Editor editor;
    each(editor.keys, {kIns});
    editor.keys.atEnd = [&] { EXPECT_EQ(editor.display.last.cursorShape, CursorShape::HalfBlock); };
    editor.run();
    EXPECT_FALSE(editor.console.screen.cursorVisible) << "hidden again once the line is done";
}

// place_bytes works on an EntryLine alone, without screen or bell; the result tells the caller
// whether the bytes were taken.
TEST(EntryLine, PureEditsReportRefusals) {
    console::EntryLine line;
    EXPECT_TRUE(console::place_bytes(line, "abc"));
    line.cursorIndex = 1;
    line.insertMode = true;
    EXPECT_TRUE(console::place_bytes(line, "XY"));
    EXPECT_EQ(line.text(), "aXYbc");
    EXPECT_EQ(line.cursorIndex, 3);
    line.insertMode = false;
    // Index 4 holds the c of "aXYbc": the 1 replaces it, and 2 and 3 lengthen the line from 5 to
    // 7.
    line.cursorIndex = 4;
    EXPECT_TRUE(console::place_bytes(line, "123"));
    EXPECT_EQ(line.text(), "aXYb123") << "overwrite runs past the end";
    // Six bytes from index 250 would end at 256, one past the limit, although the line is only 252
    // long. Only the two numbers matter here, so they are set directly.
    line.cursorIndex = 250;
    line.lineLength = 252;
    EXPECT_FALSE(console::place_bytes(line, "123456")) << "refused";
    EXPECT_EQ(line.lineLength, 252);
    EXPECT_EQ(line.cursorIndex, 250) << "a refusal changes nothing";
}

}  // namespace
