#include "platform/renderer.hpp"

#include <algorithm>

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

void Renderer::invalidate() {
    lastValid_ = false;
    penAttr_ = -1;
    cursorRow_ = 0;
    cursorColumn_ = 0;
    cursorShown_ = -1;
}

void Renderer::forget_cursor() {
    cursorShown_ = -1;
    shape_ = CursorShape::Start;
}

std::string Renderer::render(const Frame& frame, TermSize size) {
    std::string out;
    if (lastValid_ && last_.columns != frame.columns) lastValid_ = false;
    const int rows = std::min(console::kScreenRows, size.rows);
    const int width = std::min(frame.columns, size.columns);
    for (int row = 1; row <= rows; ++row) draw_row(out, frame, row, width);
    draw_cursor(out, frame, size);
    last_ = frame;
    lastValid_ = true;
    return out;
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
    auto changed = [&](int column) { return !lastValid_ || frame.at(row, column) != last_.at(row, column); };
    int column = 1;
    while (column <= width) {
        if (!changed(column)) {
            ++column;
            continue;
        }
        const Cell& cell = frame.at(row, column);
        // A short stretch of unchanged plain cells in the pen's colours costs
        // less to write again than to jump over.
        if (cursorRow_ == row && cursorColumn_ < column && column - cursorColumn_ <= kMaxRewriteGap) {
            for (int c = cursorColumn_; c < column; ++c) {
                const Cell& between = frame.at(row, c);
                if (between.attr != penAttr_ || !is_plain_ascii(between)) break;
                out += static_cast<char>(between.ch == 0 ? ' ' : between.ch);
                ++cursorColumn_;
            }
        }
        move_to(out, row, column);
        if (is_blank(cell)) {
            int run = 1;
            while (column + run <= width && is_blank(frame.at(row, column + run)) &&
                   frame.at(row, column + run).attr == cell.attr)
                ++run;
            if (run >= kMinEraseRun) {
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

void Renderer::draw_cursor(std::string& out, const Frame& frame, TermSize size) {
    if (!frame.cursorVisible) {
        if (cursorShown_ != 0) out += "\x1b[?25l";
        cursorShown_ = 0;
        return;
    }
    if (frame.cursorRow <= size.rows && frame.cursorColumn <= size.columns)
        move_to(out, frame.cursorRow, frame.cursorColumn);
    if (shape_ != frame.cursorShape) {
        switch (frame.cursorShape) {
        case CursorShape::Start: out += "\x1b[0 q"; break;
        case CursorShape::Underline: out += "\x1b[4 q"; break;
        case CursorShape::HalfBlock: out += "\x1b[2 q"; break;
        }
        shape_ = frame.cursorShape;
    }
    if (cursorShown_ != 1) out += "\x1b[?25h";
    cursorShown_ = 1;
}

}  // namespace platform
