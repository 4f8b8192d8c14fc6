// The renderer, read back through a real terminal emulator: whatever it sends,
// the terminal must end up showing exactly the frame, and it must send little.
#include <gtest/gtest.h>
#include <vterm.h>

#include <memory>
#include <random>
#include <string>

#include "platform/cp437.hpp"
#include "platform/renderer.hpp"

namespace {

using console::Frame;
using platform::Renderer;
using platform::TermSize;

constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

class Emulator {
public:
    Emulator(int rows, int columns) : vt_(vterm_new(rows, columns), vterm_free), rows_(rows), columns_(columns) {
        vterm_set_utf8(vt_.get(), 1);
        screen_ = vterm_obtain_screen(vt_.get());
        vterm_screen_reset(screen_, 1);
    }
    void feed(const std::string& bytes) { vterm_input_write(vt_.get(), bytes.data(), bytes.size()); }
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

private:
    std::unique_ptr<VTerm, void (*)(VTerm*)> vt_;
    VTermScreen* screen_;
    int rows_, columns_;
};

int palette_index(const VTermColor& colour) { return VTERM_COLOR_IS_INDEXED(&colour) ? colour.indexed.idx : -1; }

// Checks every cell the terminal can show against the frame.
void expect_shows(const Emulator& emu, const Frame& frame, const std::string& note) {
    int mismatches = 0;
    for (int r = 1; r <= std::min(25, emu.rows()); ++r) {
        for (int c = 1; c <= std::min(frame.columns, emu.columns()); ++c) {
            const auto& want = frame.at(r, c);
            const VTermScreenCell got = emu.cell(r, c);
            const char32_t glyph = platform::cp437_unicode(want.ch);
            const char32_t shown = got.chars[0] == 0 ? U' ' : got.chars[0];
            const int fg = (want.attr & 0x0F) < 8 ? kAnsi[want.attr & 7] : 8 + kAnsi[want.attr & 7];
            const int bg = kAnsi[(want.attr >> 4) & 7];
            const bool ok = shown == glyph && palette_index(got.fg) == fg && palette_index(got.bg) == bg &&
                            static_cast<bool>(got.attrs.blink) == static_cast<bool>(want.attr & 0x80);
            if (!ok && ++mismatches <= 5)
                ADD_FAILURE() << note << ": cell " << r << "," << c << " shows U+" << std::hex << static_cast<unsigned>(shown) << " fg "
                              << std::dec << palette_index(got.fg) << " bg " << palette_index(got.bg) << ", want U+"
                              << std::hex << static_cast<unsigned>(glyph) << " fg " << std::dec << fg << " bg " << bg;
        }
    }
}

Frame filled(std::uint8_t ch, std::uint8_t attr) {
    Frame frame;
    for (auto& cell : frame.cells) cell = {ch, attr};
    return frame;
}

TEST(Renderer, RandomChangesAlwaysLeaveTheTerminalShowingTheFrame) {
    std::mt19937 random(12345);
    for (const TermSize size : {TermSize{25, 80}, TermSize{30, 100}, TermSize{20, 60}}) {
        Emulator emu(size.rows, size.columns);
        Renderer renderer;
        Frame frame = filled(' ', 0x1F);
        for (int step = 0; step < 60; ++step) {
            // A mix of scattered cells, runs of blanks and whole rows.
            const int changes = 1 + static_cast<int>(random() % 40);
            for (int i = 0; i < changes; ++i) {
                const int row = 1 + static_cast<int>(random() % 25);
                const int column = 1 + static_cast<int>(random() % 80);
                const int length = random() % 4 == 0 ? static_cast<int>(random() % 30) : 1;
                const bool blank = random() % 2 == 0;
                const auto ch = static_cast<std::uint8_t>(blank ? (random() % 2 ? ' ' : 0) : random() % 256);
                const auto attr = static_cast<std::uint8_t>(random() % 256);
                for (int c = column; c < std::min(81, column + length); ++c) frame.at(row, c) = {ch, attr};
            }
            frame.cursorVisible = random() % 2 == 0;
            frame.cursorRow = 1 + static_cast<int>(random() % 25);
            frame.cursorColumn = 1 + static_cast<int>(random() % 80);
            emu.feed(renderer.render(frame, size));
            expect_shows(emu, frame, "size " + std::to_string(size.rows) + "x" + std::to_string(size.columns) +
                                         ", step " + std::to_string(step));
            if (frame.cursorVisible && frame.cursorRow <= size.rows && frame.cursorColumn <= size.columns) {
                EXPECT_EQ(emu.cursor().row, frame.cursorRow - 1) << "step " << step;
                EXPECT_EQ(emu.cursor().col, frame.cursorColumn - 1) << "step " << step;
            }
        }
        renderer.invalidate();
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
    EXPECT_LE(first.size(), 600u) << "a blank screen is drawn with erases, not 2000 blanks";

    EXPECT_EQ(renderer.render(frame, size), "") << "nothing changed, nothing sent";

    frame.at(12, 40) = {'X', 0x1F};
    const std::string one = renderer.render(frame, size);
    EXPECT_EQ(one, "\x1b[12;40HX");

    // Echo of a typed byte: the cursor already stands where it goes and moves on by itself.
    frame.cursorVisible = true;
    frame.cursorShape = console::CursorShape::Underline;
    frame.cursorRow = 6;
    frame.cursorColumn = 62;
    renderer.render(frame, size);
    frame.at(6, 62) = {'7', 0x1F};
    frame.cursorColumn = 63;
    EXPECT_EQ(renderer.render(frame, size), "7");
}

TEST(Renderer, CursorVisibilityAndShape) {
    Renderer renderer;
    Frame frame = filled(' ', 0x07);
    const std::string first = renderer.render(frame, {});
    EXPECT_NE(first.find("\x1b[?25l"), std::string::npos) << "hidden from the first frame on";
    frame.cursorVisible = true;
    frame.cursorShape = console::CursorShape::HalfBlock;
    EXPECT_EQ(renderer.render(frame, {}), "\x1b[H\x1b[2 q\x1b[?25h");
    frame.cursorShape = console::CursorShape::Underline;
    EXPECT_EQ(renderer.render(frame, {}), "\x1b[4 q");
    frame.cursorVisible = false;
    EXPECT_EQ(renderer.render(frame, {}), "\x1b[?25l");
}

}  // namespace
