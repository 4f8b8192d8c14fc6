#include "platform/renderer.hpp"

#include <algorithm>
#include <optional>

#include "platform/cp437.hpp"

namespace platform {
namespace {

using console::Cell;
using console::CursorShape;
using console::Frame;

// PC colour number (0-7) to the ANSI colour of the same hue.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr std::uint8_t kBlinkBit = 0x80;
// From this many blanks on, one erase is cheaper than writing them.
constexpr int kMinEraseRun = 4;
// Unchanged cells up to this many are rewritten rather than skipped.
constexpr int kMaxRewriteGap = 2;

int foreground_code(std::uint8_t attr) {
    const int fg = attr & 0x0F;
    return fg < 8 ? 30 + kAnsiColour[fg] : 90 + kAnsiColour[fg - 8];
}

int background_code(std::uint8_t attr) { return 40 + kAnsiColour[(attr >> 4) & 0x07]; }

bool is_blank(const Cell& cell) { return (cell.ch == ' ' || cell.ch == 0) && !(cell.attr & kBlinkBit); }

bool is_plain_ascii(const Cell& cell) { return cell.ch >= 0x20 && cell.ch < 0x7F; }

void csi(std::string& out, int n, char final) {
    out += "\x1b[";
    if (n != 1) out += std::to_string(n);
    out += final;
}

}  // namespace

bool fits_grid(TermSize size) {
    return size.rows >= kSmallestTerminal.rows && size.columns >= kSmallestTerminal.columns;
}

void Renderer::forget_screen() {
    lastValid_ = false;
    penAttr_ = -1;
    cursorRow_ = 0;
    cursorColumn_ = 0;
    noticeAttr_ = -1;
}

void Renderer::invalidate() {
    clearFirst_ = true;
    forget_screen();
    // Whoever had the terminal meanwhile may have shown the cursor and
    // changed its shape.
    cursorShown_ = -1;
    shape_.reset();
}

std::string Renderer::render(const Frame& frame, TermSize size) {
    std::string out;
    if (!started_)
        scroll_away(out, size);
    else if (clearFirst_ || size != size_ || (lastValid_ && last_.columns != frame.columns))
        clear_terminal(out);
    started_ = true;
    clearFirst_ = false;
    size_ = size;
    if (!fits_grid(size)) {
        draw_notice(out, frame, size);
        return out;
    }
    topRow_ = size.rows < console::kScreenRows ? console::kScreenRows - size.rows + 1 : 1;
    const int width = std::min(frame.columns, size.columns);
    for (int row = topRow_; row <= console::kScreenRows; ++row) draw_row(out, frame, row, width);
    draw_cursor(out, frame, size);
    last_ = frame;
    lastValid_ = true;
    return out;
}

// What the terminal showed before the program started stays within reach in
// its scrollback: every line is scrolled off the top rather than overwritten.
void Renderer::scroll_away(std::string& out, TermSize size) {
    out += "\x1b[0m\x1b[r";
    csi(out, size.rows, 'H');
    out.append(static_cast<std::size_t>(std::max(size.rows, 0)), '\n');
    forget_screen();
}

// Cleared in the terminal's own colours: outside the grid the terminal looks
// as it would with nothing on it.
void Renderer::clear_terminal(std::string& out) {
    out += "\x1b[0m\x1b[H\x1b[J";
    forget_screen();
}

void Renderer::draw_notice(std::string& out, const Frame& frame, TermSize size) {
    hide_cursor(out);
    const int attr = frame.at(1, 1).attr & ~kBlinkBit;
    if (noticeAttr_ == attr || size.rows < 1 || size.columns < 1) return;
    std::string text = "Terminal " + std::to_string(size.columns) + "x" + std::to_string(size.rows) + ": needs " +
                       std::to_string(kSmallestTerminal.columns) + " columns and " +
                       std::to_string(kSmallestTerminal.rows) + " rows";
    const auto width = static_cast<std::size_t>(size.columns);
    if (text.size() > width) text.resize(width);
    std::string line((width - text.size()) / 2, ' ');
    line += text;
    line.resize(width, ' ');
    move_to(out, (size.rows + 1) / 2, 1);
    set_pen(out, static_cast<std::uint8_t>(attr));
    out += line;
    cursorRow_ = 0;  // waiting to wrap after the last column
    noticeAttr_ = attr;
    lastValid_ = false;
}

void Renderer::move_to(std::string& out, int row, int column) {
    if (cursorRow_ == row && cursorColumn_ == column) return;
    if (cursorRow_ == row && cursorColumn_ > 0) {
        if (column == 1)
            out += '\r';
        else if (column > cursorColumn_)
            csi(out, column - cursorColumn_, 'C');
        else
            csi(out, cursorColumn_ - column, 'D');
    } else {
        out += "\x1b[";
        if (row != 1 || column != 1) out += std::to_string(row);
        if (column != 1) out += ';' + std::to_string(column);
        out += 'H';
    }
    cursorRow_ = row;
    cursorColumn_ = column;
}

void Renderer::set_pen(std::string& out, std::uint8_t attr) {
    if (penAttr_ == attr) return;
    std::string params;
    auto add = [&params](int code) {
        if (!params.empty()) params += ';';
        params += std::to_string(code);
    };
    if (penAttr_ < 0) {
        add(0);
        if (attr & kBlinkBit) add(5);
        add(foreground_code(attr));
        add(background_code(attr));
    } else {
        const auto old = static_cast<std::uint8_t>(penAttr_);
        if ((old ^ attr) & kBlinkBit) add(attr & kBlinkBit ? 5 : 25);
        if ((old & 0x0F) != (attr & 0x0F)) add(foreground_code(attr));
        if ((old & 0x70) != (attr & 0x70)) add(background_code(attr));
    }
    out += "\x1b[" + params + "m";
    penAttr_ = attr;
}

void Renderer::draw_row(std::string& out, const Frame& frame, int row, int width) {
    const int line = row - topRow_ + 1;
    // A row drawn in full that ends in a run of blanks: one erase of the
    // whole row in their colours first, and then only the cells that differ
    // from those blanks, so that the blanks around its text cost nothing.
    std::optional<std::uint8_t> erased;
    if (!lastValid_ && caps_.backgroundColourErase) {
        const std::uint8_t attr = frame.at(row, width).attr;
        int run = 0;
        while (run < width && is_blank(frame.at(row, width - run)) && frame.at(row, width - run).attr == attr) ++run;
        if (run >= kMinEraseRun && run < width) {
            move_to(out, line, 1);
            set_pen(out, attr);
            csi(out, width, 'X');
            erased = attr;
        }
    }
    auto changed = [&](int column) {
        const Cell& cell = frame.at(row, column);
        if (lastValid_) return cell != last_.at(row, column);
        return !(erased && is_blank(cell) && cell.attr == *erased);
    };
    int column = 1;
    while (column <= width) {
        if (!changed(column)) {
            ++column;
            continue;
        }
        const Cell& cell = frame.at(row, column);
        // A short stretch of unchanged plain cells in the pen's colours costs
        // less to write again than to jump over.
        if (cursorRow_ == line && cursorColumn_ < column && column - cursorColumn_ <= kMaxRewriteGap) {
            for (int c = cursorColumn_; c < column; ++c) {
                const Cell& between = frame.at(row, c);
                if (between.attr != penAttr_ || !is_plain_ascii(between)) break;
                out += static_cast<char>(between.ch == 0 ? ' ' : between.ch);
                ++cursorColumn_;
            }
        }
        move_to(out, line, column);
        if (is_blank(cell)) {
            int run = 1;
            while (column + run <= width && is_blank(frame.at(row, column + run)) &&
                   frame.at(row, column + run).attr == cell.attr)
                ++run;
            if (run >= kMinEraseRun && caps_.backgroundColourErase) {
                set_pen(out, cell.attr);
                csi(out, run, 'X');
                column += run;
                continue;
            }
        }
        set_pen(out, cell.attr);
        out += cp437_glyph(cell.ch);
        ++cursorColumn_;
        // After the last column the terminal waits to wrap; where the cursor
        // is then depends on the terminal, so the next write moves it.
        if (column == width) cursorRow_ = 0;
        ++column;
    }
}

void Renderer::hide_cursor(std::string& out) {
    if (cursorShown_ != 0) out += "\x1b[?25l";
    cursorShown_ = 0;
}

void Renderer::draw_cursor(std::string& out, const Frame& frame, TermSize size) {
    if (!frame.cursorVisible) {
        hide_cursor(out);
        return;
    }
    // A cursor on a grid row above what the terminal shows (row 1 on 24
    // rows) stands on the first row shown: after the end, the shell goes on
    // at the top of what the user sees, not where the cursor was last drawn.
    const int line = std::max(1, frame.cursorRow - topRow_ + 1);
    if (line <= size.rows && frame.cursorColumn <= size.columns) move_to(out, line, frame.cursorColumn);
    set_shape(out, frame.cursorShape);
    if (cursorShown_ != 1) out += "\x1b[?25h";
    cursorShown_ = 1;
}

void Renderer::set_shape(std::string& out, CursorShape shape) {
    if (shape_ == shape) return;
    if (caps_.cursorShapes == CursorShapeControl::LinuxConsole) {
        switch (shape) {
        case CursorShape::Start: out += "\x1b[?0c"; break;
        case CursorShape::Underline: out += "\x1b[?2c"; break;
        case CursorShape::HalfBlock: out += "\x1b[?4c"; break;
        }
    } else {
        switch (shape) {
        case CursorShape::Start: out += "\x1b[0 q"; break;
        case CursorShape::Underline: out += "\x1b[4 q"; break;
        case CursorShape::HalfBlock: out += "\x1b[2 q"; break;
        }
    }
    shape_ = shape;
}

}  // namespace platform
