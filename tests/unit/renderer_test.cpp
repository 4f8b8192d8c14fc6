// The renderer, read back through a real terminal emulator: whatever it sends,
// the terminal must end up showing exactly the frame, and it must send little.
#include <gtest/gtest.h>
#include <vterm.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/cp437.hpp"
#include "platform/renderer.hpp"
#include "platform/terminal_caps.hpp"

namespace {

using console::CursorShape;
using console::Frame;
using platform::CursorShapeControl;
using platform::Renderer;
using platform::TerminalCaps;
using platform::TermSize;

// Indexed by an attribute's three colour bits, gives the terminal's palette number. The two orders
// differ by swapping the lowest and highest bit: attribute colour 1 is palette 4, 6 is palette 3,
// while 2 and 7 stay as they are.
constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Runs libvterm in memory as the terminal. Mind the two bases: cell(), untouched() and text()
// count rows and columns from 1 like Frame, while cursor() returns libvterm's own position,
// counted from 0.
class Emulator {
public:
    Emulator(int rows, int columns) : vt_(vterm_new(rows, columns), vterm_free), rows_(rows), columns_(columns) {
        // Set before any input arrives: glyphs outside ASCII come as multi-byte UTF-8, and without
        // this mode each byte would be taken as a character of its own.
        vterm_set_utf8(vt_.get(), 1);
        screen_ = vterm_obtain_screen(vt_.get());
        // A hard reset, giving the screen a defined blank state before the first feed().
        vterm_screen_reset(screen_, 1);
    }
    void feed(const std::string& bytes) { vterm_input_write(vt_.get(), bytes.data(), bytes.size()); }
    // Takes 1-based coordinates, so cell(1, 1) asks libvterm for row 0, column 0. Nothing is
    // range-checked here; callers loop within rows() and columns().
    VTermScreenCell cell(int row, int column) const {
        VTermScreenCell c{};
        vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &c);
        return c;
    }
    VTermPos cursor() const {
        VTermPos pos{};
        vterm_state_get_cursorpos(vterm_obtain_state(vt_.get()), &pos);
        return pos;
    }
    int rows() const { return rows_; }
    int columns() const { return columns_; }
    // The stored size must change together with libvterm's, because the checks take their loop
    // bounds from rows() and columns(). Nothing is cleared here, so what the renderer drew before
    // is still there for it to deal with.
    void resize(TermSize size) {
        rows_ = size.rows;
        columns_ = size.columns;
        vterm_set_size(vt_.get(), rows_, columns_);
    }
    // A cell the program never drew on: no character, the terminal's own colours.
    bool untouched(int row, int column) const {
        // An erase in a colour also leaves a cell without a character, so the background is what
        // gives it away. The foreground is not looked at.
        const VTermScreenCell c = cell(row, column);
        return (c.chars[0] == 0 || c.chars[0] == ' ') && VTERM_COLOR_IS_DEFAULT_BG(&c.bg);
    }
    // Returns exactly columns_ characters, empty cells as spaces. Each character is cut down to
    // one char, so the result is meaningful for ASCII rows such as the notice.
    std::string text(int row) const {
        std::string out;
        for (int c = 1; c <= columns_; ++c) {
            const uint32_t ch = cell(row, c).chars[0];
            out += ch == 0 ? ' ' : static_cast<char>(ch);
        }
        return out;
    }

private:
    std::unique_ptr<VTerm, void (*)(VTerm*)> vt_;
    // Owned by the VTerm and freed with it; it must not be freed separately.
    VTermScreen* screen_;
    int rows_, columns_;
};

// A default or RGB colour gives -1, which equals none of the expected indices 0 to 15, so a cell
// left in the terminal's own colours fails the comparison.
int palette_index(const VTermColor& colour) { return VTERM_COLOR_IS_INDEXED(&colour) ? colour.indexed.idx : -1; }

// The grid row on the terminal's first row.
int top_row(const Emulator& emu) { return emu.rows() == 24 ? 2 : 1; }

// Checks every cell the terminal can show against the frame.
void expect_shows(const Emulator& emu, const Frame& frame, const std::string& note) {
    int mismatches = 0;
    const int top = top_row(emu);
    // With 24 rows top is 2, so 24 rows are compared and terminal row 1 is held against grid row
    // 2. With 30 rows top is 1 and the loop stops at 25, the grid's last row.
    for (int r = 1; r <= std::min(25 - top + 1, emu.rows()); ++r) {
        for (int c = 1; c <= std::min(frame.columns, emu.columns()); ++c) {
            const auto& want = frame.at(r + top - 1, c);
            const VTermScreenCell got = emu.cell(r, c);
            const char32_t glyph = platform::cp437_unicode(want.ch);
            // libvterm reports an erased cell as 0 and a written blank as a space. Both count as a
            // space, which leaves the renderer free to erase or to write.
            const char32_t shown = got.chars[0] == 0 ? U' ' : got.chars[0];
            // The low four bits are the foreground, bit 3 being brightness, which adds 8.
            // Attribute 0x1F gives 8 + kAnsi[7] = 15, and 0x4E gives 8 + kAnsi[6] = 14 - 3 = 11.
            const int fg = (want.attr & 0x0F) < 8 ? kAnsi[want.attr & 7] : 8 + kAnsi[want.attr & 7];
            // Three bits only, since the top bit means blinking and not a bright background: 0x9F
            // and 0x1F both have background kAnsi[1] = 4.
            const int bg = kAnsi[(want.attr >> 4) & 7];
            // Blanks are compared in full too, so an erase made with the wrong foreground, or in
            // place of blinking blanks, is a mismatch although it may look right.
            const bool ok = shown == glyph && palette_index(got.fg) == fg && palette_index(got.bg) == bg &&
                            static_cast<bool>(got.attrs.blink) == static_cast<bool>(want.attr & 0x80);
            // Reports the first five mismatches of a call; a badly drawn frame could otherwise
            // yield 2000.
            if (!ok && ++mismatches <= 5)
                ADD_FAILURE() << note << ": cell " << r << "," << c << " shows U+" << std::hex << static_cast<unsigned>(shown) << " fg "
                              << std::dec << palette_index(got.fg) << " bg " << palette_index(got.bg) << ", want U+"
                              << std::hex << static_cast<unsigned>(glyph) << " fg " << std::dec << fg << " bg " << bg;
        }
    }
}

// Sets the cells and leaves the cursor fields at Frame's defaults.
Frame filled(std::uint8_t ch, std::uint8_t attr) {
    Frame frame;
    for (auto& cell : frame.cells) cell = {ch, attr};
    return frame;
}

TEST(Renderer, RandomChangesAlwaysLeaveTheTerminalShowingTheFrame) {
    // The seed is fixed, and the draws use plain remainders, not library distributions, whose
    // results vary between implementations. The generator is shared by the three sizes, so each
    // gets different changes.
    std::mt19937 random(12345);
    for (const TermSize size : {TermSize{25, 80}, TermSize{30, 100}, TermSize{24, 80}}) {
        Emulator emu(size.rows, size.columns);
        // One renderer and one emulator live through all 60 steps, so a wrong belief about what
        // the terminal shows or which colours are set can surface in a later step.
        Renderer renderer;
        Frame frame = filled(' ', 0x1F);
        for (int step = 0; step < 60; ++step) {
            // A mix of scattered cells, runs of blanks and whole rows.
            const int changes = 1 + static_cast<int>(random() % 40);
            for (int i = 0; i < changes; ++i) {
                const int row = 1 + static_cast<int>(random() % 25);
                const int column = 1 + static_cast<int>(random() % 80);
                // One draw in four is a run of 0 to 29 cells; a length of 0 changes nothing.
                const int length = random() % 4 == 0 ? static_cast<int>(random() % 30) : 1;
                const bool blank = random() % 2 == 0;
                // Half of the draws are blanks, as a space or as a zero, both of which must show
                // as a space. The other half covers all 256 character codes.
                const auto ch = static_cast<std::uint8_t>(blank ? (random() % 2 ? ' ' : 0) : random() % 256);
                const auto attr = static_cast<std::uint8_t>(random() % 256);
                // Cut off at column 80: a run of 20 from column 75 fills 75 to 80 and does not
                // wrap.
                for (int c = column; c < std::min(81, column + length); ++c) frame.at(row, c) = {ch, attr};
            }
            frame.cursorVisible = random() % 2 == 0;
            frame.cursorRow = 1 + static_cast<int>(random() % 25);
            frame.cursorColumn = 1 + static_cast<int>(random() % 80);
            emu.feed(renderer.render(frame, size));
            expect_shows(emu, frame, "size " + std::to_string(size.rows) + "x" + std::to_string(size.columns) +
                                         ", step " + std::to_string(step));
            const int top = top_row(emu);
            // On 24 rows grid row 1 is not on display, so a cursor there has no position to
            // compare.
            if (frame.cursorVisible && frame.cursorRow >= top) {
                // The emulator counts from 0: on 24 rows grid row 2 is terminal row 0, on the
                // larger sizes grid row 1 is.
                EXPECT_EQ(emu.cursor().row, frame.cursorRow - top) << "step " << step;
                EXPECT_EQ(emu.cursor().col, frame.cursorColumn - 1) << "step " << step;
            }
        }
        renderer.invalidate();
        // An empty terminal knows nothing of the earlier output, so the redraw must bring every
        // cell and colour itself.
        Emulator fresh(size.rows, size.columns);
        fresh.feed(renderer.render(frame, size));
        expect_shows(fresh, frame, "full redraw after invalidate");
    }
}

TEST(Renderer, SendsOnlyWhatChanged) {
    Renderer renderer;
    const TermSize size{};
    Frame frame = filled(' ', 0x1F);
    const std::string first = renderer.render(frame, size);
    // The limit covers everything sent for the first frame, about 24 bytes for each of the 25
    // rows.
    EXPECT_LE(first.size(), 600u) << "a blank screen is drawn with erases, not 2000 blanks";

    EXPECT_EQ(renderer.render(frame, size), "") << "nothing changed, nothing sent";

    frame.at(12, 40) = {'X', 0x1F};
    const std::string one = renderer.render(frame, size);
    // An exact match: a position and the character, with no colour sequence, because 0x1F is still
    // set from the frame before.
    EXPECT_EQ(one, "\x1b[12;40HX");

    // Echo of a typed byte: the cursor already stands where it goes and moves on by itself.
    frame.cursorVisible = true;
    frame.cursorShape = console::CursorShape::Underline;
    frame.cursorRow = 6;
    frame.cursorColumn = 62;
    // Output dropped on purpose: this step puts the cursor at row 6, column 62, so that the next
    // one needs no positioning.
    renderer.render(frame, size);
    frame.at(6, 62) = {'7', 0x1F};
    frame.cursorColumn = 63;
    // Writing at column 62 moves the terminal's cursor to 63, just where the frame now wants it,
    // so one byte does it all.
    EXPECT_EQ(renderer.render(frame, size), "7");
}

// A row drawn in full is one erase in its trailing blanks' colours, then
// its text: the blanks around the text cost nothing of their own. Rows of
// every shape still show exactly the frame.
TEST(Renderer, RowsDrawnInFullEraseFirstAndShowTheFrame) {
    Frame frame = filled(' ', 0x1F);
    auto put = [&](int row, int column, std::string_view text, std::uint8_t attr) {
        for (std::size_t i = 0; i < text.size(); ++i) frame.at(row, column + static_cast<int>(i)) = {static_cast<std::uint8_t>(text[i]), attr};
    };
    put(2, 15, "***   MARQUENTIS   ***", 0x1F);              // text between blanks
    put(3, 70, "ends at the edge", 0x1F);                     // no blanks after the text: no erase first
    put(4, 10, "    ", 0x4E);                                 // blanks of other colours inside the row
    // Attribute 0x9F has the colours of 0x1F plus blinking, so colours alone do not tell these
    // cells from the blanks before them.
    put(5, 77, "    ", 0x9F);                                 // blinking blanks at its end are no blanks to erase
    // The text fills columns 1 to 76, leaving four blanks.
    put(6, 1, std::string(76, 'x'), 0x1F);                    // a trailing run too short to erase
    frame.at(7, 40) = {0, 0x1F};                              // a zero cell reads as a blank
    put(8, 1, "a", 0x2A);
    put(8, 2, std::string(79, ' '), 0x2A);                    // the trailing blanks in the text's colours
    for (const TermSize size : {TermSize{25, 80}, TermSize{24, 80}}) {
        Renderer renderer;
        Emulator emu(size.rows, size.columns);
        const std::string bytes = renderer.render(frame, size);
        emu.feed(bytes);
        expect_shows(emu, frame, "first frame, " + std::to_string(size.rows) + " rows");
        // The bytes are compared on 25 rows only, where grid row 2 is also terminal row 2; on 24
        // rows it would be addressed as row 1.
        if (size.rows == 25) {
            // Erase 80 cells, which leaves the cursor at column 1, then step 14 to the right to
            // reach column 15, where the text begins. The gaps of three inside the text are
            // stepped over as well, already blank from the erase.
            const std::string row2 = "\x1b[2H\x1b[80X\x1b[14C***\x1b[3CMARQUENTIS\x1b[3C***";
            EXPECT_NE(bytes.find(row2), std::string::npos) << "the banner's row: one erase, then its text";
        }
        renderer.invalidate();
        Emulator redrawn(size.rows, size.columns);
        redrawn.feed(renderer.render(frame, size));
        expect_shows(redrawn, frame, "redrawn, " + std::to_string(size.rows) + " rows");
    }
}

TEST(Renderer, CursorVisibilityAndShape) {
    Renderer renderer;
    Frame frame = filled(' ', 0x07);
    const std::string first = renderer.render(frame, {});
    EXPECT_NE(first.find("\x1b[?25l"), std::string::npos) << "hidden from the first frame on";
    frame.cursorVisible = true;
    frame.cursorShape = console::CursorShape::HalfBlock;
    // The whole string is compared, which fixes the order: the cursor is placed, then shaped, then
    // shown, so it does not appear in the wrong place or shape first.
    EXPECT_EQ(renderer.render(frame, {}), "\x1b[H\x1b[2 q\x1b[?25h");
    frame.cursorShape = console::CursorShape::Underline;
    // Position and visibility are unchanged, so the shape goes out alone.
    EXPECT_EQ(renderer.render(frame, {}), "\x1b[4 q");
    frame.cursorVisible = false;
    EXPECT_EQ(renderer.render(frame, {}), "\x1b[?25l");
}

// Every cell outside the grid's place on the terminal still blank in the
// terminal's own colours.
void expect_nothing_outside_grid(const Emulator& emu, const std::string& note) {
    // The last terminal row the grid covers: 24 on a 24-row terminal, 25 on those with 25 rows or
    // more.
    const int lastRow = 25 - top_row(emu) + 1;
    int stray = 0;
    for (int r = 1; r <= emu.rows(); ++r)
        for (int c = 1; c <= emu.columns(); ++c)
            if ((r > lastRow || c > 80) && !emu.untouched(r, c) && ++stray <= 3)
                ADD_FAILURE() << note << ": cell " << r << "," << c << " outside the grid was drawn on";
}

// Rows that say which row they are, and a cursor on the bottom row.
Frame numbered_rows() {
    Frame frame = filled(' ', 0x1F);
    for (int r = 1; r <= 25; ++r) {
        const std::string label = "row " + std::to_string(r);
        // Sets the character and keeps the 0x1F colours. Labels start at column 3.
        for (std::size_t i = 0; i < label.size(); ++i) frame.at(r, 3 + static_cast<int>(i)).ch = static_cast<std::uint8_t>(label[i]);
    }
    frame.cursorVisible = true;
    frame.cursorRow = 25;
    frame.cursorColumn = 10;
    return frame;
}

// Columns come first, as in the notice, although TermSize lists rows first.
std::string size_name(TermSize size) { return std::to_string(size.columns) + "x" + std::to_string(size.rows); }

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // The search resumes one character after each match, so overlapping matches are counted too.
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST(Renderer, FirstFrameScrollsWhatTheTerminalShowedIntoItsScrollback) {
    struct Row {
        TermSize size;
        std::string prefix;
    };
    // Colours and scroll region are reset first, so that the whole terminal scrolls. The cursor
    // then goes to the bottom row, because a newline scrolls only from there, and one newline per
    // row pushes everything out. The 20-row size gets this too, though the grid does not fit it.
    const Row rows[] = {
        {{25, 80}, "\x1b[0m\x1b[r\x1b[25H" + std::string(25, '\n')},
        {{40, 100}, "\x1b[0m\x1b[r\x1b[40H" + std::string(40, '\n')},
        {{20, 60}, "\x1b[0m\x1b[r\x1b[20H" + std::string(20, '\n')},
    };
    for (const Row& row : rows) {
        Renderer renderer;
        const std::string first = renderer.render(filled(' ', 0x1F), row.size);
        EXPECT_EQ(first.substr(0, row.prefix.size()), row.prefix) << size_name(row.size);
        EXPECT_EQ(count_of(first, "\x1b[r"), 1u) << size_name(row.size) << ": once, before the first frame only";
    }
}

TEST(Renderer, EachSizeShowsTheGridWhereItFitsAndAResizeRedrawsOnce) {
    const Frame frame = numbered_rows();
    // The text is 44 characters long, so on 60 columns 16 are left over, 8 on each side.
    const std::string notice60x20 =
        std::string(8, ' ') + "Terminal 60x20: needs 80 columns and 24 rows" + std::string(8, ' ');
    struct Row {
        TermSize size;
        const char* note;
    };
    const Row sizes[] = {
        {{24, 80}, "24 rows: grid rows 2 to 25"},
        {{25, 80}, "25 rows: the whole grid"},
        {{30, 100}, "larger: the grid at the top-left, nothing around it"},
        {{25, 79}, "79 columns: the notice"},
        {{20, 60}, "60x20: the notice"},
    };
    // Runs all 25 pairs, including each size to itself, where the second render must send nothing.
    for (const Row& from : sizes) {
        for (const Row& to : sizes) {
            const std::string note = size_name(from.size) + " to " + size_name(to.size) + " (" + to.note + ")";
            Renderer renderer;
            Emulator emu(from.size.rows, from.size.columns);
            emu.feed(renderer.render(frame, from.size));
            // The emulator changes size before the renderer's next output, as a real terminal
            // does, and still holds the old picture.
            emu.resize(to.size);
            const std::string bytes = renderer.render(frame, to.size);
            emu.feed(bytes);
            if (from.size == to.size) {
                EXPECT_EQ(bytes, "") << note << ": nothing changed, nothing sent";
                continue;
            }
            // Home followed by erase to the end covers the whole terminal, whatever the resize
            // left on it.
            EXPECT_EQ(count_of(bytes, "\x1b[H\x1b[J"), 1u) << note << ": one clear of the whole terminal";
            if (platform::fits_grid(to.size)) {
                expect_shows(emu, frame, note);
                expect_nothing_outside_grid(emu, note);
                EXPECT_EQ(emu.cursor().row, 25 - top_row(emu)) << note << ": cursor on the grid's bottom row";
                // "row 7" is part of no other label ("row 17" does not contain it), so one match
                // means the row was sent once.
                EXPECT_EQ(count_of(bytes, "row 7"), 1u) << note << ": drawn in full";
            } else {
                // The notice's row: 10 of 20, 13 of 25.
                const int middle = (to.size.rows + 1) / 2;
                for (int r = 1; r <= to.size.rows; ++r) {
                    if (r == middle) continue;
                    for (int c = 1; c <= to.size.columns; ++c)
                        if (!emu.untouched(r, c)) {
                            ADD_FAILURE() << note << ": cell " << r << "," << c << " drawn beside the notice";
                            break;
                        }
                }
                // Checked at the first column here and at the last one next, so the notice must
                // fill its row from edge to edge. Attribute 0x1F gives background 4 and foreground
                // 15.
                EXPECT_EQ(palette_index(emu.cell(middle, 1).bg), 4) << note << ": the notice in the screen's colours";
                EXPECT_EQ(palette_index(emu.cell(middle, to.size.columns).fg), 15) << note;
                if (to.size == TermSize{20, 60}) {
                    EXPECT_EQ(emu.text(middle), notice60x20) << note;
                }
                EXPECT_NE(emu.text(middle).find("needs 80 columns and 24 rows"), std::string::npos) << note;
                // The trailing space matters: the notice itself contains "rows", which this search
                // does not match.
                EXPECT_EQ(bytes.find("row "), std::string::npos) << note << ": no grid drawn";
                // Coming from another notice the cursor is hidden already, so no hide sequence is
                // demanded.
                if (platform::fits_grid(from.size)) {
                    EXPECT_NE(bytes.find("\x1b[?25l"), std::string::npos) << note << ": cursor hidden";
                }
            }
        }
    }
}

TEST(Renderer, NoticeStaysPutWhileTheFrameChangesAndTheGridReturnsWhole) {
    Renderer renderer;
    const TermSize small{20, 60};
    Emulator emu(small.rows, small.columns);
    Frame frame = numbered_rows();
    emu.feed(renderer.render(frame, small));
    frame.at(12, 40) = {'X', 0x1F};
    frame.cursorColumn = 11;
    // A changed cell at 12,40 and a moved cursor do not show in the notice, so neither may cause
    // output.
    EXPECT_EQ(renderer.render(frame, small), "") << "the notice is already on display";
    // The notice takes its colours from the grid's first cell: 0x4E has background kAnsi[4] = 1,
    // looked up below on row 10, the middle of 20.
    frame.at(1, 1).attr = 0x4E;
    emu.feed(renderer.render(frame, small));
    EXPECT_EQ(palette_index(emu.cell(10, 1).bg), 1) << "the notice follows the screen's colours";

    emu.resize({25, 80});
    emu.feed(renderer.render(frame, {25, 80}));
    // The X set while the notice was on display was not sent then, so this fails if the renderer
    // took it as drawn.
    expect_shows(emu, frame, "back at 80x25, with what changed meanwhile");
    EXPECT_EQ(emu.cursor().col, 10) << "cursor where the frame has it";
}

TEST(Renderer, RedrawAllClearsTheTerminalAndSendsTheCursorAgain) {
    Renderer renderer;
    Frame frame = numbered_rows();
    frame.cursorShape = CursorShape::HalfBlock;
    renderer.render(frame, {});
    renderer.invalidate();
    const std::string again = renderer.render(frame, {});
    // The three sequences are 4 + 3 + 3 = 10 bytes. Their place at the very start also shows that
    // the scrolling done before a first frame is not repeated.
    EXPECT_EQ(again.substr(0, 10), "\x1b[0m\x1b[H\x1b[J") << "cleared first";
    // Neither shape nor visibility changed in the frame; they are sent because invalidate()
    // discards what the renderer knew of the cursor.
    EXPECT_NE(again.find("\x1b[2 q"), std::string::npos) << "the shape is sent again";
    EXPECT_NE(again.find("\x1b[?25h"), std::string::npos) << "the cursor is shown again";
    Emulator emu(30, 100);
    emu.feed("old text that stood beside the grid");
    emu.feed(std::string(5, '\n') + "and below it");
    emu.feed(again);
    expect_shows(emu, frame, "after invalidate");
    expect_nothing_outside_grid(emu, "after invalidate");
}

TEST(Renderer, BlanksAreWrittenWhereErasingLosesTheBackground) {
    struct Row {
        bool bce;
        bool erases;
        const char* note;
    };
    const Row rows[] = {
        {true, true, "background colour erase: runs of blanks erased"},
        {false, false, "no background colour erase: blanks written"},
    };
    for (const Row& row : rows) {
        Renderer renderer(TerminalCaps{row.bce, CursorShapeControl::Decscusr});
        Frame frame = filled(' ', 0x1F);
        std::string bytes = renderer.render(frame, {});
        // Fills columns 10 to 69; the next step blanks 20 to 59, leaving ten signs on either side.
        // That puts a run of blanks inside a row which is already drawn.
        for (int c = 10; c < 70; ++c) frame.at(12, c) = {'=', 0x2E};
        bytes += renderer.render(frame, {});
        for (int c = 20; c < 60; ++c) frame.at(12, c) = {0, 0x1F};
        bytes += renderer.render(frame, {});
        // X ends the erase-characters sequence and no cell holds that letter, so finding one means
        // an erase was sent. The bytes have to be checked because the emulator keeps the
        // background when erasing, and would show the right picture in both cases.
        EXPECT_EQ(bytes.find('X') != std::string::npos, row.erases) << row.note;
        Emulator emu(25, 80);
        emu.feed(bytes);
        expect_shows(emu, frame, row.note);
    }
}

// Read from the system's terminfo database, as the program reads it.
TEST(TerminalCaps, TerminfoDecidesTheEraseAndTheTerminalNameTheCursorShapes) {
    struct Row {
        // nullopt means no terminal name at all, which is a separate case from the empty name; the
        // table has a row for each.
        std::optional<std::string_view> term;
        TerminalCaps caps;
        const char* note;
    };
    const Row rows[] = {
        {"xterm-256color", {true, CursorShapeControl::Decscusr}, "bce, and DECSCUSR although terminfo has no Ss"},
        {"screen", {false, CursorShapeControl::Decscusr}, "GNU screen has no bce"},
        {"tmux", {false, CursorShapeControl::Decscusr}, "nor has tmux"},
        {"linux", {true, CursorShapeControl::LinuxConsole}, "the Linux console: bce, its own cursor shapes"},
        {"no-such-terminal", {}, "unknown: the defaults"},
        {"", {}, "empty: the defaults"},
        {"dumb", {false, CursorShapeControl::Decscusr, false}, "a dumb terminal cannot place the cursor"},
        {std::nullopt, {}, "none: the defaults"},
    };
    for (const Row& row : rows) {
        const TerminalCaps caps = platform::terminal_caps_for(row.term);
        EXPECT_EQ(caps.backgroundColourErase, row.caps.backgroundColourErase) << row.note;
        EXPECT_EQ(caps.cursorShapes, row.caps.cursorShapes) << row.note;
        // Rows that leave this field out expect its default; "dumb" is the one that sets it to
        // false.
        EXPECT_EQ(caps.placesCursor, row.caps.placesCursor) << row.note;
    }
}

TEST(Renderer, CursorShapeSequencesFollowTheTerminal) {
    struct Row {
        CursorShapeControl control;
        CursorShape shape;
        std::string bytes;
        const char* note;
    };
    const Row rows[] = {
        {CursorShapeControl::Decscusr, CursorShape::Underline, "\x1b[4 q", "underline"},
        {CursorShapeControl::Decscusr, CursorShape::HalfBlock, "\x1b[2 q", "block"},
        {CursorShapeControl::Decscusr, CursorShape::Start, "\x1b[0 q", "the terminal's own"},
        {CursorShapeControl::LinuxConsole, CursorShape::Underline, "\x1b[?2c", "Linux console underline"},
        {CursorShapeControl::LinuxConsole, CursorShape::HalfBlock, "\x1b[?4c", "Linux console lower half"},
        {CursorShapeControl::LinuxConsole, CursorShape::Start, "\x1b[?0c", "Linux console default"},
    };
    for (const Row& row : rows) {
        Renderer renderer(TerminalCaps{true, row.control});
        Frame frame = filled(' ', 0x1F);
        frame.cursorVisible = true;
        // Away from the shape at start first, so that every shape must be sent.
        frame.cursorShape = row.shape == CursorShape::Start ? CursorShape::Underline : CursorShape::Start;
        // Takes up all the output of a first frame, cursor position and visibility included, so
        // that the next render differs by the shape alone.
        renderer.render(frame, {});
        frame.cursorShape = row.shape;
        // Compared whole, so sending the position or the show sequence again along with the shape
        // would fail.
        EXPECT_EQ(renderer.render(frame, {}), row.bytes) << row.note;
    }
}

}  // namespace
