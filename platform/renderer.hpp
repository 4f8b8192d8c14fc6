// Turns frames of the text screen into the bytes that bring a terminal up to
// date, sending only what changed since the frame drawn last.
//
// Sequences it sends:
//   CSI r ; c H      cursor position (CSI r H for column 1, CSI H for 1,1)
//   CSI n C / CSI n D cursor forward / back on the same row
//   CSI n X          erase n cells from the cursor in the current colours
//                    (runs of blanks, on terminals whose erase takes the
//                    background colour; elsewhere the blanks are written)
//   CSI ... m        colours: 30-37/90-97 foreground, 40-47 background,
//                    5/25 blink on/off; 0 before the first explicit colours
//                    and before anything outside the grid is cleared
//   CSI ? 25 h / l   show / hide the cursor
//   CSI n SP q       cursor shape: 4 underline, 2 block, 0 the terminal's own
//   CSI ? n c        the same on the Linux console: 2 underline, 4 lower
//                    half, 0 its own
// Once, before the first frame:
//   CSI r, CSI rows H, rows x LF
//                    no scrolling margins, then every line the terminal shows
//                    scrolled up into its scrollback, leaving it empty
// Before a frame drawn on a resized terminal, or after invalidate():
//   CSI H CSI J      the whole terminal cleared
// Cell bytes are code page 437 and go out as their UTF-8 glyphs. Nothing of
// the grid is ever drawn in the terminal's default colours.
//
// Where the grid goes: at the top-left of a terminal of 25 rows or more;
// on 24 rows without its first row (the program never uses it for more
// than a blank); on a terminal narrower than 80 columns or lower than 24
// rows not at all: one centred line says so instead.
#pragma once

#include <optional>
#include <string>

#include "console/devices.hpp"
#include "platform/terminal_caps.hpp"

namespace platform {

struct TermSize {
    int rows = console::kScreenRows;
    int columns = console::kMaxColumns;

    friend bool operator==(const TermSize&, const TermSize&) = default;
};

// The smallest terminal the grid is drawn on.
inline constexpr TermSize kSmallestTerminal{console::kScreenRows - 1, console::kMaxColumns};

// Whether the grid can be shown on a terminal of this size.
bool fits_grid(TermSize size);

class Renderer {
public:
    explicit Renderer(TerminalCaps caps = {}) : caps_(caps) {}

    // The bytes that take the terminal from the last frame to this one.
    std::string render(const console::Frame& frame, TermSize size);
    // Forget what the terminal shows: the next frame clears the terminal
    // and is drawn in full.
    void invalidate();
    // The last frame went to a terminal too small for the grid: the notice
    // stands there instead.
    bool shows_notice() const { return started_ && !fits_grid(size_); }
    // A frame has been rendered since the start.
    bool started() const { return started_; }

private:
    void forget_screen();
    void scroll_away(std::string& out, TermSize size);
    void clear_terminal(std::string& out);
    void draw_notice(std::string& out, const console::Frame& frame, TermSize size);
    void move_to(std::string& out, int row, int column);
    void set_pen(std::string& out, std::uint8_t attr);
    void draw_row(std::string& out, const console::Frame& frame, int row, int width);
    void draw_cursor(std::string& out, const console::Frame& frame, TermSize size);
    void hide_cursor(std::string& out);
    void set_shape(std::string& out, console::CursorShape shape);

    TerminalCaps caps_;
    bool started_ = false;
    bool clearFirst_ = false;
    TermSize size_;
    // The grid row on the terminal's first row: 1, or 2 on 24 rows.
    int topRow_ = 1;
    // The colours of the notice on display, or -1 when none is.
    int noticeAttr_ = -1;
    console::Frame last_;
    bool lastValid_ = false;
    // What the terminal is known to be in; 0 / -1 for unknown.
    int penAttr_ = -1;
    int cursorRow_ = 0;
    int cursorColumn_ = 0;
    int cursorShown_ = -1;  // 0 hidden, 1 shown
    std::optional<console::CursorShape> shape_ = console::CursorShape::Start;  // nothing: unknown
};

}  // namespace platform
