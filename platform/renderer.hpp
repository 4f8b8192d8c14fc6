// Turns frames of the text screen into the bytes that bring a terminal up to
// date, sending only what changed since the frame drawn last.
//
// Sequences it sends:
//   CSI r ; c H      cursor position (CSI r H for column 1, CSI H for 1,1)
//   CSI n C / CSI n D cursor forward / back on the same row
//   CSI n X          erase n cells from the cursor in the current colours
//                    (runs of blanks; the terminal's background colour erase)
//   CSI ... m        colours: 30-37/90-97 foreground, 40-47 background,
//                    5/25 blink on/off; 0 only before the first explicit colours
//   CSI ? 25 h / l   show / hide the cursor
//   CSI n SP q       cursor shape: 4 underline, 2 block, 0 the terminal's own
// Cell bytes are code page 437 and go out as their UTF-8 glyphs. Nothing is
// ever drawn in the terminal's default colours.
#pragma once

#include <string>

#include "console/devices.hpp"

namespace platform {

struct TermSize {
    int rows = console::kScreenRows;
    int columns = console::kMaxColumns;
};

class Renderer {
public:
    // The bytes that take the terminal from the last frame to this one.
    std::string render(const console::Frame& frame, TermSize size);
    // Forget what the terminal shows: the next frame is drawn in full.
    void invalidate();
    // The terminal's cursor was shown and reset by someone else (restore).
    void forget_cursor();

private:
    void move_to(std::string& out, int row, int column);
    void set_pen(std::string& out, std::uint8_t attr);
    void draw_row(std::string& out, const console::Frame& frame, int row, int width);
    void draw_cursor(std::string& out, const console::Frame& frame, TermSize size);

    console::Frame last_;
    bool lastValid_ = false;
    // What the terminal is known to be in; 0 / -1 for unknown.
    int penAttr_ = -1;
    int cursorRow_ = 0;
    int cursorColumn_ = 0;
    int cursorShown_ = -1;  // 0 hidden, 1 shown
    console::CursorShape shape_ = console::CursorShape::Start;
};

}  // namespace platform
