#include "console/screen.hpp"

#include <algorithm>
#include <string>


namespace console {
namespace {

constexpr int kKeyRowRow = 25;
constexpr int kKeyRowFieldWidth = 8;

void blank_row(TextScreen& screen, int row) {
    // All 80 cells are blanked even in a narrower mode, so that nothing old stays beyond the
    // visible columns.
    std::fill_n(&screen.at(row, 1), kMaxColumns, Cell{' ', screen.attribute});
    screen.dirty = true;
}

void draw_key_row(TextScreen& screen) {
    blank_row(screen, kKeyRowRow);
    for (int n = 1; n <= 10; ++n) {
        // Fields are 8 columns apart: number 1 stands at column 1, number 10 at column 73. In a
        // mode of 40 columns those from 6 on, at column 41, fall outside the visible part.
        const int column = 1 + (n - 1) * kKeyRowFieldWidth;
        const std::string digits = std::to_string(n);
        for (std::size_t i = 0; i < digits.size(); ++i)
            screen.at(kKeyRowRow, column + static_cast<int>(i)).ch = static_cast<std::uint8_t>(digits[i]);
    }
}

// Row 25 as clear_view leaves it: blank, or the key row while it is shown.
void redo_row_25(TextScreen& screen) {
    if (screen.keyRowShown)
        draw_key_row(screen);
    else
        blank_row(screen, kKeyRowRow);
}

// The cursor's row from the first column not yet transcribed, to its last
// character or the cursor, whichever is further right.
void transcribe_row(TextScreen& screen) {
    Transcript& t = screen.transcript;
    // A line that the line editor wrapped has left the rows above the
    // cursor's behind: each goes out whole, as the screen shows it.
    for (; t.row < screen.cursorRow; ++t.row) {
        const std::size_t start = t.text.size();
        // Makes room for the columns still owed: with 80 columns and 30 written, 50 bytes. The max
        // keeps the count from going negative, and the loop below then copies nothing.
        t.text.resize(start + static_cast<std::size_t>(std::max(0, screen.columns - t.written)));
        char* out = t.text.data() + start;
        for (int c = t.written + 1; c <= screen.columns; ++c) *out++ = static_cast<char>(screen.at(t.row, c).ch);
        t.text += '\n';
        t.written = 0;
    }
    t.row = screen.cursorRow;
    // Blanks before the cursor count as text: with AB in columns 1 and 2 and the cursor at column
    // 6, last starts at 5, and three blanks follow the letters.
    int last = std::min(screen.cursorColumn - 1, screen.columns);
    for (int c = screen.columns; c > last; --c) {
        if (screen.at(screen.cursorRow, c).ch != ' ') {
            last = c;
            break;
        }
    }
    // Text already transcribed is not taken back, so a row that got shorter adds nothing and
    // written stays.
    if (last > t.written) {
        const std::size_t start = t.text.size();
        t.text.resize(start + static_cast<std::size_t>(last - t.written));
        char* out = t.text.data() + start;
        for (int c = t.written + 1; c <= last; ++c) *out++ = static_cast<char>(screen.at(screen.cursorRow, c).ch);
        t.written = last;
    }
}

// Ends the cursor's row in the transcript when anything of it is written or
// on it, and then, for a jump down to `row`, every row passed over, blank or
// not, as the screen shows them: the transcript holds each row from the
// first it writes to the last.
void transcribe_jump(TextScreen& screen, int row) {
    Transcript& t = screen.transcript;
    if (!t.active) return;
    const int from = screen.cursorRow;
    transcribe_row(screen);
    if (row > from || t.written > 0) t.text += '\n';
    for (int passed = from + 1; passed < row; ++passed) {
        int last = screen.columns;
        while (last > 0 && screen.at(passed, last).ch == ' ') --last;
        for (int c = 1; c <= last; ++c) t.text += static_cast<char>(screen.at(passed, c).ch);
        t.text += '\n';
    }
}

void move_cursor(TextScreen& screen, int row, int column) {
    transcribe_jump(screen, row);
    screen.transcript.row = row;
    screen.transcript.written = column - 1;
    screen.transcript.rowOut = false;
    screen.cursorRow = row;
    screen.cursorColumn = column;
    screen.dirty = true;
}

// Moves rows first+1..last up by one and blanks the last, in the current attribute.
void scroll_up(TextScreen& screen, int first, int last) {
    if (first < last) {
        auto begin = screen.cells.begin() + first * kMaxColumns;  // start of row first+1
        auto end = screen.cells.begin() + last * kMaxColumns;     // end of row last
        // Copying forward suits the overlap, since the target starts before the source.
        std::copy(begin, end, screen.cells.begin() + (first - 1) * kMaxColumns);
    }
    blank_row(screen, last);
}

}  // namespace

int ScreenChannel::column() const { return screen_.cursorColumn - 1; }

int ScreenChannel::width() const { return screen_.columns; }

void ScreenChannel::put_byte(std::uint8_t byte) {
    TextScreen& screen = screen_;
    // A byte in the last column leaves the cursor at columns + 1 without a break. A line end after
    // a row of exactly 80 bytes thus makes one new row, not two.
    if (screen.cursorColumn > screen.columns) screen_line_end(screen);
    screen.at(screen.cursorRow, screen.cursorColumn) = Cell{byte, screen.attribute};
    ++screen.cursorColumn;
    screen.dirty = true;
}

void ScreenChannel::end_line() { screen_line_end(screen_); }

void screen_line_end(TextScreen& screen) {
    Transcript& t = screen.transcript;
    if (t.active) {
        // Must come before the scroll below, which moves or blanks the row's cells.
        transcribe_row(screen);
        t.text += '\n';
        t.written = 0;
        t.rowOut = false;
    }
    screen.cursorColumn = 1;
    // Row 25 counts as a bottom too: from there, below a viewport of rows 1 to 24, the cursor goes
    // to row 24 and that viewport scrolls.
    if (screen.cursorRow == screen.view.bottom || screen.cursorRow == kScreenRows) {
        screen.cursorRow = screen.view.bottom;
        scroll_up(screen, screen.view.top, screen.view.bottom);
    } else {
        ++screen.cursorRow;
    }
    // Follows the cursor here, or transcribe_row would take the row just ended for one left behind
    // and write it again.
    t.row = screen.cursorRow;
    screen.dirty = true;
}

void teletype_write(TextScreen& screen, std::string_view bytes) {
    for (unsigned char byte : bytes) {
        switch (byte) {
        case '\r':
            screen.cursorColumn = 1;
            break;
        case '\n':
            // LF keeps the column, and scrolls from row 25 whatever the viewport is.
            if (screen.cursorRow == kScreenRows)
                scroll_up(screen, 1, kScreenRows);
            else
                ++screen.cursorRow;
            break;
        default:
            if (screen.cursorColumn > screen.columns) {
                screen.cursorColumn = 1;
                if (screen.cursorRow == kScreenRows)
                    scroll_up(screen, 1, kScreenRows);
                else
                    ++screen.cursorRow;
            }
            screen.at(screen.cursorRow, screen.cursorColumn).ch = byte;
            ++screen.cursorColumn;
            break;
        }
        screen.dirty = true;
    }
}

void switch_mode(TextScreen& screen, int columns) {
    screen.columns = columns;
    for (auto& cell : screen.cells) cell = Cell{' ', kStartAttribute};
    screen.view = TextViewport{};
    screen.keyRowShown = false;
    screen.modeChanged = true;
    move_cursor(screen, 1, 1);
}

void clear_view(TextScreen& screen) {
    for (int row = screen.view.top; row <= screen.view.bottom; ++row) blank_row(screen, row);
    redo_row_25(screen);
    move_cursor(screen, screen.view.top, 1);
}

int max_view_bottom(const TextScreen& screen) { return screen.keyRowShown ? kScreenRows - 1 : kScreenRows; }

void set_view(TextScreen& screen, int top, int bottom) {
    screen.view = TextViewport{top, bottom};
    move_cursor(screen, top, 1);
}

void reset_view(TextScreen& screen) {
    screen.view = TextViewport{1, max_view_bottom(screen)};
    move_cursor(screen, 1, 1);
}

void restore_grid(TextScreen& screen) {
    // switch_mode sets modeChanged itself, so the flag is cleared after the call. The attribute is
    // set before blank_row so that row 25 turns blank in the start colour.
    if (screen.modeChanged) switch_mode(screen, kMaxColumns);
    screen.modeChanged = false;
    screen.attribute = kStartAttribute;
    if (screen.keyRowShown) {
        screen.keyRowShown = false;
        blank_row(screen, kKeyRowRow);
    }
    screen.cursorVisible = true;
    screen.cursorShape = CursorShape::Start;
    screen.dirty = true;
}

void set_key_row(TextScreen& screen, bool shown) {
    screen.keyRowShown = shown;
    if (shown)
        draw_key_row(screen);
    else
        blank_row(screen, kKeyRowRow);
}

void put_screen_bytes(TextScreen& screen, std::string_view bytes) {
    for (unsigned char byte : bytes) {
        if (screen.cursorColumn > screen.columns) screen_line_end(screen);
        screen.at(screen.cursorRow, screen.cursorColumn) = Cell{byte, screen.attribute};
        ++screen.cursorColumn;
    }
    screen.dirty = true;
}

void transcribe_row_before_wait(TextScreen& screen) {
    Transcript& t = screen.transcript;
    if (t.active && !t.rowOut) {
        transcribe_row(screen);
        // Once per row: what follows on it is typed text, which the line
        // editor may still change before the row ends.
        t.rowOut = true;
    }
}

Frame frame_of(const TextScreen& screen) {
    Frame frame;
    frame.cells = screen.cells;
    frame.columns = screen.columns;
    frame.cursorRow = screen.cursorRow;
    // A cursor waiting for its wrap, at column 81 of 80, is shown on the last column.
    frame.cursorColumn = std::min(screen.cursorColumn, screen.columns);
    frame.cursorVisible = screen.cursorVisible;
    frame.cursorShape = screen.cursorShape;
    frame.border = static_cast<std::uint8_t>(screen.border);
    return frame;
}

void transcribe_row_so_far(TextScreen& screen) {
    if (screen.transcript.active) transcribe_row(screen);
}

}  // namespace console
